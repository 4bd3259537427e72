/*
 * Turns the fields of a stored run into display text and a pass mark, keeping no state between
 * calls. A result or firmware word held as unknown wins over the enum beside it, which is read
 * only when that word is absent. RunResultWord and RunPassed switch over the same results, so a
 * new result needs a case in both.
 */
#include "ui/run_words.h"

#include <QDateTime>
#include <QTimeZone>
#include <array>
#include <chrono>

#include "base/iso_time.h"

namespace {

struct FirmwareSpoken {
  FirmwareKind kind;
  const char* text;
};
constexpr std::array<FirmwareSpoken, 3> kFirmwareSpoken{{
    {FirmwareKind::MarkedApplication, "рабочая"},
    {FirmwareKind::UnmarkedApplication, "рабочая (без маркера ответа)"},
    {FirmwareKind::Bootloader, "загрузчик"},
}};

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd HH:mm:ss");

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

}  // namespace

QString RunResultWord(const SelfTestRun& run) {
  if (run.unknown_result)
    return Text(*run.unknown_result);
  switch (run.result) {
    case RunResult::Pass:
      return QStringLiteral("годен");
    case RunResult::Fail:
      return QStringLiteral("брак");
    case RunResult::WrongFirmware:
      return QStringLiteral("не та прошивка");
    case RunResult::NotFlashed:
      return QStringLiteral("не прошит");
    case RunResult::Removed:
      return QStringLiteral("снят до конца");
    case RunResult::Lost:
      return QStringLiteral("не отвечает");
    case RunResult::Aborted:
      break;
  }
  // Aborted ends here, as would a value outside the enum; without a default label, compilers can
  // warn of a result left out.
  return QStringLiteral("прерван");
}

QString FirmwareWord(const SelfTestRun& run) {
  if (run.unknown_firmware)
    return Text(*run.unknown_firmware);
  for (const FirmwareSpoken& name : kFirmwareSpoken) {
    if (name.kind == run.firmware)
      return QString::fromUtf8(name.text);
  }
  // A kind missing from the table falls back to the text of FirmwareText.
  return Text(std::string(FirmwareText(run)));
}

QString BoardName(const SelfTestRun& run) {
  // An id that is present but empty counts as absent, so the name falls through to the next
  // choice.
  if (run.dut_id && !run.dut_id->empty())
    return Text(*run.dut_id);
  if (run.usb_serial && !run.usb_serial->empty())
    return Text(*run.usb_serial);
  return Text(run.board_path);
}

QString LocalTimeText(HistoryTime time) {
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(time.time_since_epoch());
  return QDateTime::fromMSecsSinceEpoch(ms.count(), QTimeZone::systemTimeZone())
      .toString(kTimeFormat);
}

QString UtcTimeText(HistoryTime time) {
  // The first 19 characters end at the seconds: 2026-12-18T11:03:07 stays, any fraction or zone
  // mark goes, and the T becomes a space.
  return Text(FormatIsoTime(time).substr(0, 19)).replace(QLatin1Char('T'), QLatin1Char(' '));
}

std::optional<bool> RunPassed(const SelfTestRun& run) {
  if (run.unknown_result)
    return std::nullopt;
  switch (run.result) {
    case RunResult::Pass:
      return true;
    // Judged, and not good: the unit failed, or runs or took firmware it must not.
    case RunResult::Fail:
    case RunResult::WrongFirmware:
    case RunResult::NotFlashed:
      return false;
    // Cut short: nothing was judged.
    case RunResult::Aborted:
    case RunResult::Removed:
    case RunResult::Lost:
      break;
  }
  return std::nullopt;
}
