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

// Reads standard input a line at a time on a thread of its own: on a terminal without echo (the
// table shows what is typed) until it is destroyed, the terminal's settings then restored; else
// until the input ends.
class ScannerInput {
 public:
  using LineListener = std::function<void(const std::string& line)>;
  // on_line: each line typed (Enter ends it); on_typing: the line so far, as it is typed on a
  // terminal.
  ScannerInput(LineListener on_line, LineListener on_typing);
  ~ScannerInput();
  ScannerInput(const ScannerInput&) = delete;
  ScannerInput& operator=(const ScannerInput&) = delete;

  struct Terminal;  // the terminal's settings as found, per platform

 private:
  void read();

  LineListener on_line_;
  LineListener on_typing_;
  std::unique_ptr<Terminal> terminal_;  // null when standard input is no terminal
  std::atomic<bool> done_{false};
  std::thread reader_;
};

// Takes typed characters into a line: Enter (CR or LF) ends it, Backspace or DEL takes the last
// character back, other control characters are dropped. Returns a finished line.
std::optional<std::string> TypeInto(std::string& line, char typed);
