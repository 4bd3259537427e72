/*
 * Formats numbers for labels, as fixed-width hexadecimal or locale-grouped decimal.
 */
#include "sim/qt/emulator_text.h"

#include <QLocale>

namespace {

constexpr int kHexDigits = 8;

}  // namespace

QString HexText(std::uint32_t value) {
  // Only the digits pass through toUpper, so the prefix keeps its small x.
  return QStringLiteral("0x") +
         QString::number(value, 16).rightJustified(kHexDigits, u'0').toUpper();
}

QString CountText(std::uint64_t value) {
  return QLocale(QLocale::Russian).toString(static_cast<qulonglong>(value));
}
