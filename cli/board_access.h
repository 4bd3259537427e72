// Finding, choosing and opening boards for the command line, on the same identification as the
// window, one BoardRecords per board.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "board/board_context.h"
#include "cli/cli_result.h"
#include "device/firmware_kind.h"

// A present interface with the board's ids.
struct PresentBoard {
  std::string path;
  std::string serial;
  std::string port = {};  // where it is plugged in; empty when the system cannot tell
};

// Every present interface with the board's ids, in the system's order.
std::vector<PresentBoard> PresentBoards();

// Boards for a message: one line each, "\n  PATH  (serial SERIAL)".
std::string BoardList(std::span<const PresentBoard> boards);

// The boards a command acts on: the one of --device, the only one present, or (all) every one.
// Several present without --device, or none: a failure that lists them (exit 3).
CliResult<std::vector<PresentBoard>> SelectBoards(const std::string& device, bool all);

// Opens the board at path (with its lock) and identifies it. Failures: busy (7, naming the
// holder), access denied (4, with the udev hint), gone (3), no answer as the board (5).
CliResult<> OpenBoard(const PresentBoard& board, BoardRecords& records);

// The board's firmware, by the record that is connected.
FirmwareKind FirmwareOf(const BoardRecords& records);

// What the board says of itself: versions, state and port images, each when its read worked.
struct BoardStatus {
  BoardStatus() = default;
  explicit BoardStatus(const PresentBoard& board) : path(board.path), serial(board.serial) {}

  std::string path;
  std::string serial;
  std::optional<FirmwareKind> firmware;  // none when the board could not be identified
  std::optional<std::uint32_t> app_version;
  std::optional<std::uint32_t> boot_version;
  std::optional<std::uint32_t> state;  // the state word (application only)
  std::optional<std::uint32_t> outputs, inputs1, inputs2;
  std::optional<Failure> failure;  // why it could not be read (listing only)
};

// One poll exchange of the identified board, in its firmware.
BoardStatus ReadStatus(const PresentBoard& board, BoardRecords& records);

// Whether the state word says test mode (any of the test-mode bits set).
bool InTestMode(std::uint32_t state);
