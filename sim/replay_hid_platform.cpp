/*
 * Plays recorded transfers back as if the recorded boards were attached. Strict mode holds each
 * request against the next transfer of the board's trace; the other mode looks the command up
 * among answers the constructor has indexed, so the order is free. The public methods take the
 * mutex, and board_of, depart and the strict and by-command methods run with it held. A request
 * the trace cannot answer goes to depart; after that strict transfers fail, while by-command ones
 * are still looked up.
 */
#include "sim/replay_hid_platform.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

constexpr std::size_t kDiffRowBytes = 16;
constexpr THandle kFirstHandle = 0x100;

std::string HexByte(std::uint8_t byte) {
  std::array<char, 4> text{};
  std::snprintf(text.data(), text.size(), "%02X", byte);
  return text.data();
}

std::string KindName(TraceTransfer::Kind kind) {
  return kind == TraceTransfer::Kind::Set ? "SET_REPORT" : "GET_REPORT";
}

// The key begins at the marker, so bytes before it play no part in matching. The report must reach
// at least key.size() bytes past kMarkerOffset.
ReplayCommandKey CommandBytes(std::span<const std::uint8_t> report) {
  ReplayCommandKey key{};
  std::copy_n(report.begin() + kMarkerOffset, key.size(), key.begin());
  return key;
}

bool IsCommand(std::span<const std::uint8_t> report) {
  return report[kMarkerOffset] == kCommandMarker;
}

// Whether the command is one that changes the board and is answered by nothing.
bool ChangesBoard(std::span<const std::uint8_t> report) {
  const std::uint8_t code = report[kCmdOffset];
  return code == CMD_PORT_SET || code == CMD_PORT_CLEAR || code == CMD_SET_MODE ||
         code == CMD_BEGIN_UPDATE;
}

}  // namespace

// Prints only the rows that differ. A byte past the end of the shorter side shows as two points
// and counts as a difference: expected 01 02 03 against sent 01 FF puts carets under the second
// and third columns.
std::string HexDiff(std::span<const std::uint8_t> expected, std::span<const std::uint8_t> sent) {
  std::string text;
  const std::size_t size = std::max(expected.size(), sent.size());
  const auto row_text = [](std::span<const std::uint8_t> bytes, std::size_t from, std::size_t to) {
    std::string row;
    for (std::size_t i = from; i < to; ++i) {
      if (i > from)
        row += ' ';
      row += i < bytes.size() ? HexByte(bytes[i]) : std::string("..");
    }
    return row;
  };
  for (std::size_t from = 0; from < size; from += kDiffRowBytes) {
    const std::size_t to = std::min(size, from + kDiffRowBytes);
    std::string marks;
    bool differs = false;
    for (std::size_t i = from; i < to; ++i) {
      const bool same = i < expected.size() && i < sent.size() && expected[i] == sent[i];
      differs = differs || !same;
      if (i > from)
        marks += ' ';
      marks += same ? "  " : "^^";
    }
    if (!differs)
      continue;
    // Trims the blanks after the last caret; a row that gets this far has at least one.
    marks.erase(marks.find_last_not_of(' ') + 1);
    std::array<char, 24> offset{};
    std::snprintf(offset.data(), offset.size(), "%04zX", from);
    text += "  " + std::string(offset.data()) + " expected " + row_text(expected, from, to) +
            "\n       sent     " + row_text(sent, from, to) + "\n                " + marks + "\n";
  }
  return text;
}

// Files the outcome of each command, with the reads that follow it, under three keys: its bytes
// together with the last board-changing command before it, its bytes alone, and its code alone.
// by_command_set tries them in that order.
ReplayHidPlatform::ReplayHidPlatform(std::vector<TraceBoard> boards, ReplayMode mode, Notice notice)
    : mode_(mode), notice_(std::move(notice)) {
  for (TraceBoard& trace : boards) {
    Board board;
    board.trace = std::move(trace);
    // Each command's answers, in the order the trace gives them.
    std::array<std::vector<Answer>*, 3> lists{};
    ReplayCommandKey context{};
    // A read before the first command, or after a data report, has no list to join and stays out
    // of the index.
    for (const TraceTransfer& transfer : board.trace.transfers) {
      const std::span<const std::uint8_t, kFeatureReportSize> report(transfer.report);
      if (transfer.kind == TraceTransfer::Kind::Set && IsCommand(report)) {
        const ReplayCommandKey bytes = CommandBytes(report);
        lists = {&board.in_context[{context, bytes}], &board.by_bytes[bytes],
                 &board.by_code[report[kCmdOffset]]};
        for (std::vector<Answer>* list : lists)
          list->push_back({transfer.ok, {}});
        // Moves on only after the command is filed, so a board-changing command is kept under the
        // state it was sent in. by_command_set looks up and updates in the same order.
        if (ChangesBoard(report))
          context = bytes;
      } else if (transfer.kind == TraceTransfer::Kind::Get && lists[0] != nullptr) {
        for (std::vector<Answer>* list : lists)
          list->back().replies.push_back(transfer);
      } else if (transfer.kind == TraceTransfer::Kind::Set) {
        lists = {};  // a data report: what is read after it answers nothing
      }
    }
    // The pointers in lists lead into this local board and must not outlive the move. No method
    // here adds boards later, so pointers into boards_ stay valid.
    boards_.push_back(std::move(board));
  }
}

bool ReplayHidPlatform::departed() const {
  const std::lock_guard lock(mutex_);
  return departed_;
}

// Only the strict methods advance next, so by-command replay leaves this at the full length of the
// traces.
std::size_t ReplayHidPlatform::transfers_left() const {
  const std::lock_guard lock(mutex_);
  std::size_t left = 0;
  for (const Board& board : boards_)
    left += board.trace.transfers.size() - std::min(board.next, board.trace.transfers.size());
  return left;
}

std::vector<HidInterface> ReplayHidPlatform::enumerate() {
  const std::lock_guard lock(mutex_);
  std::vector<HidInterface> found;
  for (const Board& board : boards_) {
    found.push_back(
        {board.trace.path, kBoardVendorId, kBoardProductId, board.trace.serial, board.trace.port});
  }
  return found;
}

// Each call gives a new handle, even for a path already open; such handles share one board and its
// place in the trace.
THandle ReplayHidPlatform::open(const std::string& path) {
  const std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < boards_.size(); ++i) {
    if (boards_[i].trace.path == path) {
      const THandle handle = next_handle_++;
      handles_[handle] = i;
      return handle;
    }
  }
  return INVALID_HANDLE_VALUE;
}

void ReplayHidPlatform::close(THandle handle) {
  const std::lock_guard lock(mutex_);
  handles_.erase(handle);
}

// Null for a handle that was not opened or is already closed; the callers turn that into a failed
// transfer.
ReplayHidPlatform::Board* ReplayHidPlatform::board_of(THandle handle) {
  const auto found = handles_.find(handle);
  return found == handles_.end() ? nullptr : &boards_[found->second];
}

// The notice runs while the caller holds the mutex, so transfers on other threads wait until it
// returns. An empty notice is allowed.
void ReplayHidPlatform::depart(const std::string& what) {
  departed_ = true;
  if (notice_)
    notice_(what);
}

bool ReplayHidPlatform::set_feature(THandle handle,
                                    std::span<const std::uint8_t, kFeatureReportSize> report) {
  const std::lock_guard lock(mutex_);
  Board* board = board_of(handle);
  if (board == nullptr)
    return false;
  return mode_ == ReplayMode::Strict ? strict_set(*board, report) : by_command_set(*board, report);
}

int ReplayHidPlatform::get_feature(THandle handle,
                                   std::span<std::uint8_t, kFeatureReportSize> report) {
  const std::lock_guard lock(mutex_);
  Board* board = board_of(handle);
  if (board == nullptr)
    return -1;
  return mode_ == ReplayMode::Strict ? strict_get(*board, report) : by_command_get(*board, report);
}

bool ReplayHidPlatform::strict_set(Board& board,
                                   std::span<const std::uint8_t, kFeatureReportSize> report) {
  if (departed_)
    return false;
  const std::vector<TraceTransfer>& transfers = board.trace.transfers;
  // Counted from 1 for the message, so the transfer at index 0 is reported as number 1.
  const std::size_t number = board.next + 1;
  const std::string where =
      "replay: " + board.trace.path + ", transfer " + std::to_string(number) + " (SET_REPORT): ";
  if (board.next >= transfers.size()) {
    depart(where + "the trace has no more transfers\n");
    return false;
  }
  const TraceTransfer& expected = transfers[board.next];
  if (expected.kind != TraceTransfer::Kind::Set) {
    depart(where + "the trace has a GET_REPORT here\n");
    return false;
  }
  if (!std::equal(report.begin(), report.end(), expected.report.begin())) {
    depart(where + "the request is not the trace's\n" + HexDiff(expected.report, report));
    return false;
  }
  // Reached only when the kind and every byte match. A departure leaves next where it was, so
  // transfers_left still counts the transfer that did not match.
  ++board.next;
  // A request that failed in the trace fails here too, without being a departure.
  return expected.ok;
}

int ReplayHidPlatform::strict_get(Board& board,
                                  std::span<std::uint8_t, kFeatureReportSize> report) {
  if (departed_)
    return -1;
  const std::vector<TraceTransfer>& transfers = board.trace.transfers;
  const std::string where = "replay: " + board.trace.path + ", transfer " +
                            std::to_string(board.next + 1) + " (GET_REPORT): ";
  if (board.next >= transfers.size()) {
    depart(where + "the trace has no more transfers\n");
    return -1;
  }
  const TraceTransfer& expected = transfers[board.next];
  if (expected.kind != TraceTransfer::Kind::Get) {
    // With an empty second side every row differs, so the whole recorded report is printed.
    depart(where + "the trace has a " + KindName(expected.kind) + " here, of\n" +
           HexDiff(expected.report, {}));
    return -1;
  }
  // The caller's buffer carries the wanted report id on the way in, so it is compared before the
  // reply overwrites it.
  if (expected.report[kReportIdOffset] != report[kReportIdOffset]) {
    depart(where + "the trace asks for report " + std::to_string(expected.report[kReportIdOffset]) +
           ", the program for report " + std::to_string(report[kReportIdOffset]) + "\n");
    return -1;
  }
  // A recorded failure is used up like any other transfer, and leaves the caller's buffer
  // untouched.
  ++board.next;
  if (!expected.ok)
    return -1;
  std::copy_n(expected.report.begin(), expected.length, report.begin());
  return static_cast<int>(expected.length);
}

bool ReplayHidPlatform::by_command_set(Board& board,
                                       std::span<const std::uint8_t, kFeatureReportSize> report) {
  // Cleared before the data report check, so a read that follows a data report finds no answer
  // left from an earlier command.
  board.answering = nullptr;
  board.reply = 0;
  if (!IsCommand(report))
    return true;  // a data report: the trace's board took every one it was sent
  const auto pick = [](auto& answers, auto& asked, const auto& key) -> const Answer* {
    const auto found = answers.find(key);
    if (found == answers.end() || found->second.empty())
      return nullptr;
    // Repeats take the recorded answers in turn and then start over: with three answers, the
    // fourth request gets the first again. Each index keeps its own count, and a miss does not
    // advance it.
    const std::size_t time = asked[key]++;
    return &found->second[time % found->second.size()];
  };
  const ReplayCommandKey bytes = CommandBytes(report);
  board.answering = pick(board.in_context, board.context_asked, std::pair(board.context, bytes));
  if (ChangesBoard(report))
    board.context = bytes;
  // A state the trace did not record falls back to the same bytes in any state, then to the same
  // code with other bytes. Only a code the trace lacks altogether is a departure.
  if (board.answering == nullptr)
    board.answering = pick(board.by_bytes, board.bytes_asked, bytes);
  if (board.answering == nullptr)
    board.answering = pick(board.by_code, board.code_asked, report[kCmdOffset]);
  if (board.answering == nullptr) {
    depart("replay: " + board.trace.path + ": the trace never sends command " +
           std::to_string(report[kCmdOffset]) + "\n");
    return false;
  }
  return board.answering->accepted;
}

int ReplayHidPlatform::by_command_get(Board& board,
                                      std::span<std::uint8_t, kFeatureReportSize> report) {
  if (board.answering == nullptr || board.answering->replies.empty()) {
    depart("replay: " + board.trace.path + ": the trace reads no reply after this command\n");
    return -1;
  }
  const std::vector<TraceTransfer>& replies = board.answering->replies;
  // Reads beyond the recorded ones repeat the last reply: with two replies, the third read gets
  // the second again. The check above rules out an empty list, for which size() - 1 would wrap.
  const TraceTransfer& reply = replies[std::min(board.reply, replies.size() - 1)];
  ++board.reply;
  if (!reply.ok)
    return -1;
  std::copy_n(reply.report.begin(), reply.length, report.begin());
  return static_cast<int>(reply.length);
}
