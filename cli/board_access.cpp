/*
 * Turns the HID interfaces that the system reports into boards a command can act on, then opens
 * one and reads it. The path is SelectBoards, OpenBoard, ReadStatus; the last two share one
 * BoardRecords, where identification leaves the handle and the record of the firmware that
 * answered. Failures carry the exit code together with the message.
 */
#include "cli/board_access.h"

#include "base/text_escape.h"
#include "board/identification.h"
#include "board/poll.h"
#include "device/hid_platform.h"

std::vector<PresentBoard> PresentBoards() {
  std::vector<PresentBoard> boards;
  for (const HidInterface& iface : BoundHidPlatform().enumerate()) {
    if (iface.vendor_id == kBoardVendorId && iface.product_id == kBoardProductId)
      boards.push_back({iface.path, iface.serial, iface.port});
  }
  return boards;
}

std::string BoardList(std::span<const PresentBoard> boards) {
  std::string text;
  for (const PresentBoard& board : boards) {
    text += "\n  " + board.path;
    if (!board.serial.empty())
      text += "  (serial " + TerminalText(board.serial) + ")";
  }
  return text;
}

CliResult<std::vector<PresentBoard>> SelectBoards(const std::string& device, bool all) {
  std::vector<PresentBoard> present = PresentBoards();
  // A given device decides alone, even with all set. It is compared as text, so another spelling
  // of the same path finds nothing.
  if (!device.empty()) {
    for (const PresentBoard& board : present) {
      if (board.path == device)
        return std::vector{board};
    }
    return Failure{ExitCode::NoBoard,
                   "no board at " + device +
                       (present.empty() ? "" : "; boards present:" + BoardList(present))};
  }
  if (present.empty())
    return Failure{ExitCode::NoBoard, "no TV7R45 board is present"};
  if (present.size() > 1 && !all) {
    return Failure{ExitCode::NoBoard,
                   std::to_string(present.size()) +
                       " boards are present; choose one with --device PATH:" + BoardList(present)};
  }
  return present;
}

CliResult<> OpenBoard(const PresentBoard& board, BoardRecords& records) {
  std::vector<SkippedInterface> skipped;
  // The outcome is read from two places: connected() tells success, and skipped tells why an
  // interface was passed over. When both say nothing, no opening was refused, which leaves a
  // device that does not answer.
  IdentifyBoard(records.context(), doInsert, {board.path, &skipped});
  if (records.connected())
    return {};
  if (skipped.empty())
    return Failure{ExitCode::BoardLost, board.path + " does not answer as a TV7R45 board"};
  // front() relies on the empty check above.
  const SkippedInterface& why = skipped.front();
  switch (why.error) {
    case OpenError::Busy: {
      // Any process may name itself anything: its name is shown, never obeyed, by a terminal.
      std::string holder =
          why.holder.program.empty() ? "another program" : TerminalText(why.holder.program);
      if (why.holder.pid > 0)
        holder += " (pid " + std::to_string(why.holder.pid) + ")";
      return Failure{ExitCode::BoardBusy, "the board " + board.path + " is in use by " + holder};
    }
    case OpenError::Denied:
      return Failure{ExitCode::AccessDenied, DeniedAccessHint(board.path)};
    case OpenError::NotFound:
      return Failure{ExitCode::NoBoard, "the board " + board.path + " is gone"};
    case OpenError::None:
    case OpenError::Failed:
      break;
  }
  return Failure{ExitCode::BoardLost, "cannot open " + board.path};
}

FirmwareKind FirmwareOf(const BoardRecords& records) {
  // The boot record is asked first, and without it the application is taken to be running, so the
  // records must come from an OpenBoard that succeeded.
  if (records.boot().connected)
    return FirmwareKind::Bootloader;
  return records.app().dev_code == DEVCODE_APP ? FirmwareKind::MarkedApplication
                                               : FirmwareKind::UnmarkedApplication;
}

BoardStatus ReadStatus(const PresentBoard& board, BoardRecords& records) {
  BoardStatus status(board);
  status.firmware = FirmwareOf(records);
  if (records.boot().connected) {
    // version is that of the running firmware: boot_version here, app_version in the other branch.
    // State and port images stay unset for a bootloader.
    const PollReadings read = ExchangeBootloader(records.handle(), records.boot());
    status.boot_version = read.version;
    status.app_version = read.app_version;
  } else {
    const PollReadings read = ExchangeApplication(records.handle(), records.app(), {});
    status.app_version = read.version;
    status.state = read.state;
    status.outputs = read.outputs;
    status.inputs1 = read.inputs1;
    status.inputs2 = read.inputs2;
  }
  return status;
}

bool InTestMode(std::uint32_t state) {
  // Only the low byte is decoded: 0x0105 is judged as 0x05.
  return DecodeBoardState(static_cast<std::uint8_t>(state)).test_mode();
}
