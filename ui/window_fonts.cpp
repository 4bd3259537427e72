#include "ui/window_fonts.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetrics>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <vector>

#include "ui/design.h"

namespace {

// How far a stand-in's digit and blank may stay from the designed widths, in pixels: the numbers
// over the dots drift by a blank's miss for every blank before them.
constexpr qreal kAdvanceTolerance = 0.25;
// How far from the digits' own stretch a better one for the blanks is looked for.
constexpr int kBlankSearch = 15;

// Whether the face drawn for `family` is that family itself, not a substitute. A family that
// several foundries make is named with its foundry ("Nimbus Sans [URW ]").
bool Present(const QString& family) {
  QFont probe(family);
  probe.setStyleHint(QFont::SansSerif);
  const QString drawn = QFontInfo(probe).family();
  if (!drawn.startsWith(family, Qt::CaseInsensitive)) {
    return false;
  }
  const QStringView rest = QStringView(drawn).mid(family.size());
  return rest.isEmpty() || (rest.startsWith(u" [") && rest.endsWith(u']'));
}

// The families to try for `designed`, in order: itself, the present stand-ins, the system's.
std::vector<QString> Candidates(const QString& designed) {
  std::vector<QString> families;
  if (Present(designed)) {
    families.push_back(designed);
  }
  for (const char* stand_in : design::kStandInFamilies) {
    const QString family = QString::fromLatin1(stand_in);
    if (Present(family)) {
      families.push_back(family);
    }
  }
  families.push_back(QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
  return families;
}

QFont FontOf(const QString& family, int pixels) {
  QFont font(family);
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(pixels);
  return font;
}

// The miss of a font's digit and blank from the designed widths, the digit's first.
struct AdvanceMiss {
  qreal digit;
  qreal blank;
  auto operator<=>(const AdvanceMiss&) const = default;
  bool within_tolerance() const { return digit <= kAdvanceTolerance && blank <= kAdvanceTolerance; }
};

AdvanceMiss MissOf(const QFont& font) {
  const QFontMetricsF metrics(font);
  return {std::abs(metrics.horizontalAdvance(QLatin1Char('0')) - design::kWindowFontDigitAdvance),
          std::abs(metrics.horizontalAdvance(QLatin1Char(' ')) - design::kWindowFontBlankAdvance)};
}

// The font at the stretch where its digits, then its blanks, come nearest the designed widths.
// The advances grow with the stretch, though not in proportion at small pixel sizes, and they
// round apart: one rasteriser gives a face a blank of 3 px beside a digit of 6, another of 4.
QFont StretchedToTheDesignedAdvances(QFont font) {
  const auto at = [&font](int stretch) {
    QFont stretched = font;
    stretched.setStretch(stretch);
    return stretched;
  };
  int narrow = QFont::UltraCondensed;
  int wide = QFont::UltraExpanded;
  while (wide - narrow > 1) {
    const int middle = (narrow + wide) / 2;
    const qreal digit = QFontMetricsF(at(middle)).horizontalAdvance(QLatin1Char('0'));
    (digit < design::kWindowFontDigitAdvance ? narrow : wide) = middle;
  }
  const AdvanceMiss narrow_miss = MissOf(at(narrow));
  const AdvanceMiss wide_miss = MissOf(at(wide));
  int best = narrow_miss.digit <= wide_miss.digit ? narrow : wide;
  AdvanceMiss best_miss = best == narrow ? narrow_miss : wide_miss;
  const qreal digit_miss = best_miss.digit;
  for (int stretch = std::max<int>(QFont::UltraCondensed, best - kBlankSearch);
       stretch <= std::min<int>(QFont::UltraExpanded, best + kBlankSearch); ++stretch) {
    const AdvanceMiss miss = MissOf(at(stretch));
    if (miss.digit <= digit_miss && miss.blank < best_miss.blank) {
      best = stretch;
      best_miss = miss;
    }
  }
  return at(best);
}

}  // namespace

QString PickFamily(const QString& designed) {
  return Candidates(designed).front();
}

QFont WindowFont() {
  std::vector<QString> families = Candidates(design::kWindowFontFamily);
  if (families.front() == design::kWindowFontFamily) {
    return FontOf(families.front(), design::kWindowFontPixels);
  }
  // The first stand-in that can be brought to the designed widths; where none can, the nearest.
  QFont best;
  AdvanceMiss best_miss{qInf(), qInf()};
  for (const QString& family : families) {
    const QFont font = StretchedToTheDesignedAdvances(FontOf(family, design::kWindowFontPixels));
    const AdvanceMiss miss = MissOf(font);
    if (miss.within_tolerance()) {
      return font;
    }
    if (miss < best_miss) {
      best = font;
      best_miss = miss;
    }
  }
  return best;
}

QFont ConnectorFont(int line_room) {
  QFont font = FontOf(PickFamily(design::kConnectorFontFamily), design::kConnectorFontPixels);
  font.setBold(true);
  for (int pixels = design::kConnectorFontPixels;
       pixels > 1 && QFontMetrics(font).height() > line_room; --pixels) {
    font.setPixelSize(pixels - 1);
  }
  return font;
}
