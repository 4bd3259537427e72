#include "ui/dot_rings.h"

#include <QPainter>
#include <QPen>

#include "ui/design.h"

namespace {

// A ring clear of the 10 x 10 dot, yet closer to it than to the next dot (23 px away).
constexpr int kRingGap = 2;
constexpr int kRingWidth = 2;
// A suspect's ring lies outside the selection's, so that both show.
constexpr int kSuspectGap = 5;
constexpr int kSuspectWidth = 3;

}  // namespace

DotRings::DotRings(QWidget& picture) : QWidget(&picture) {
  setObjectName(QStringLiteral("dot_rings"));
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setGeometry(picture.rect());
  raise();
  show();
}

void DotRings::ring(std::vector<const QWidget*> dots) {
  if (dots == dots_)
    return;
  dots_ = std::move(dots);
  update();
}

void DotRings::mark_suspects(std::vector<const QWidget*> dots) {
  if (dots == suspects_)
    return;
  suspects_ = std::move(dots);
  update();
}

void DotRings::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(design::kRingColor, kRingWidth));
  painter.setBrush(Qt::NoBrush);
  constexpr int kInset = kRingGap + kRingWidth / 2;
  for (const QWidget* dot : dots_)
    painter.drawEllipse(QRectF(dot->geometry()).adjusted(-kInset, -kInset, kInset, kInset));
  painter.setPen(QPen(design::kSuspectRingColor, kSuspectWidth));
  constexpr int kSuspectInset = kSuspectGap + kSuspectWidth / 2;
  for (const QWidget* dot : suspects_) {
    painter.drawEllipse(
        QRectF(dot->geometry())
            .adjusted(-kSuspectInset, -kSuspectInset, kSuspectInset, kSuspectInset));
  }
}
