// A HID platform whose boards answer from a trace (see trace_reader.h), so that a board's
// recorded behaviour, from the field or from the emulator, comes back as a board.
// Strict: each request must be the trace's next request byte for byte; any other request fails,
// and so does every transfer after it (the trace cannot be followed any further), with a notice
// that names the transfer and shows the expected and the sent bytes. By command: each command is
// answered as the trace answered the same command (the same bytes, else the same command code),
// after the same command that changed the board (an output switched, a mode set) where the trace
// has it so, else anywhere; the first time in the program as the first time in the trace, and so
// on, from the first again once the trace's run out: for traces of another run of the program.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/word_table.h"
#include "device/hid_platform.h"
#include "sim/trace_reader.h"

enum class ReplayMode { Strict, ByCommand };

// A command report's marker, code and arguments: what by-command replay looks answers up by.
using ReplayCommandKey = std::array<std::uint8_t, kArg2Offset + 4 - kMarkerOffset>;

inline constexpr WordTable<ReplayMode, 2> kReplayModeWords{{
    {ReplayMode::Strict, "strict"},
    {ReplayMode::ByCommand, "by-command"},
}};

class ReplayHidPlatform final : public HidPlatform {
 public:
  // Called, from the thread of the transfer, with what went wrong (several lines).
  using Notice = std::function<void(const std::string&)>;

  ReplayHidPlatform(std::vector<TraceBoard> boards, ReplayMode mode, Notice notice);

  // Whether a request departed from the trace (strict) or found nothing to answer (by command).
  bool departed() const;
  // Transfers of the trace that no request reached (strict), over every board.
  std::size_t transfers_left() const;

  std::vector<HidInterface> enumerate() override;
  THandle open(const std::string& path) override;
  bool set_feature(THandle handle,
                   std::span<const std::uint8_t, kFeatureReportSize> report) override;
  int get_feature(THandle handle, std::span<std::uint8_t, kFeatureReportSize> report) override;
  void close(THandle handle) override;

 private:
  // One answer of the trace to one command: whether the command report went through, and the
  // reports that were read after it.
  struct Answer {
    bool accepted = true;
    std::vector<TraceTransfer> replies;
  };
  struct Board {
    TraceBoard trace;
    std::size_t next = 0;  // strict: the trace's next transfer
    // By command: the answers of each command, by the last command without a reply before it
    // and its bytes, by its bytes alone, and by its code alone; and how often each was asked.
    std::map<std::pair<ReplayCommandKey, ReplayCommandKey>, std::vector<Answer>> in_context;
    std::map<ReplayCommandKey, std::vector<Answer>> by_bytes;
    std::map<std::uint8_t, std::vector<Answer>> by_code;
    std::map<std::pair<ReplayCommandKey, ReplayCommandKey>, std::size_t> context_asked;
    std::map<ReplayCommandKey, std::size_t> bytes_asked;
    std::map<std::uint8_t, std::size_t> code_asked;
    ReplayCommandKey context{};  // the program's last command without a reply
    const Answer* answering = nullptr;
    std::size_t reply = 0;
  };

  Board* board_of(THandle handle);
  bool strict_set(Board& board, std::span<const std::uint8_t, kFeatureReportSize> report);
  int strict_get(Board& board, std::span<std::uint8_t, kFeatureReportSize> report);
  bool by_command_set(Board& board, std::span<const std::uint8_t, kFeatureReportSize> report);
  int by_command_get(Board& board, std::span<std::uint8_t, kFeatureReportSize> report);
  void depart(const std::string& what);

  const ReplayMode mode_;
  Notice notice_;
  mutable std::mutex mutex_;
  std::vector<Board> boards_;
  std::map<THandle, std::size_t> handles_;
  THandle next_handle_ = 0x100;
  bool departed_ = false;
};

// The bytes of two reports side by side, in rows of 16 with their offset, the rows that differ
// marked and the differing bytes pointed at: what a strict replay shows of a request that is not
// the trace's.
std::string HexDiff(std::span<const std::uint8_t> expected, std::span<const std::uint8_t> sent);
