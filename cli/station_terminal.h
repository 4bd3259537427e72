// The terminal a station draws its table on and the keyboard (a barcode scanner) it reads ids
// from; one source file a platform (station_terminal_posix.cpp, station_terminal_windows.cpp).
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

// The width in columns of the terminal behind stream, made ready for VT sequences where the
// console needs telling; nothing when stream is no terminal.
std::optional<int> TableTerminalWidth(std::FILE* stream);

// Asks, from a signal, for what the station does between its slots' work: the table drawn again
// for a terminal of another size (SIGWINCH; on Windows the console's size events that the
// scanner's reader sees) and the events file opened again after it was rotated (SIGUSR1; none on
// Windows). Installed once; each request is taken once.
void InstallStationSignals();
bool TakeResizeRequest();
bool TakeReopenRequest();
// Makes the requests as the signals do (the Windows reader, and tests).
void RequestResize();
void RequestReopen();

// A line being typed: what it holds so far, and whether more came than a line may hold (what
// came beyond kScanLineMaxBytes is not kept; Enter then ends a line that is refused whole).
struct TypedLine {
  std::string text;
  bool too_long = false;

  bool operator==(const TypedLine&) const = default;
};

// Reads standard input a line at a time on a thread of its own: on a terminal without echo (the
// table shows what is typed) until it is destroyed, the terminal's settings then restored; else
// until the input ends. A line never holds more than kScanLineMaxBytes in memory, however much
// comes before its newline.
class ScannerInput {
 public:
  using LineListener = std::function<void(const TypedLine& line)>;
  using TypingListener = std::function<void(const std::string& line)>;
  // on_line: each line typed (Enter ends it); on_typing: the line so far, as it is typed on a
  // terminal.
  ScannerInput(LineListener on_line, TypingListener on_typing);
  ~ScannerInput();
  ScannerInput(const ScannerInput&) = delete;
  ScannerInput& operator=(const ScannerInput&) = delete;

  struct Terminal;  // the terminal's settings as found, per platform

 private:
  void read();

  LineListener on_line_;
  TypingListener on_typing_;
  std::unique_ptr<Terminal> terminal_;  // null when standard input is no terminal
  std::atomic<bool> done_{false};
  std::thread reader_;
};

// Takes typed characters into a line: Enter (CR or LF) ends it, Backspace or DEL takes the last
// character back; other control characters are kept, for the line to be refused with them named.
// Returns a finished line (an empty one is none: a CR LF pair ends one line, not two).
std::optional<TypedLine> TypeInto(TypedLine& line, char typed);
