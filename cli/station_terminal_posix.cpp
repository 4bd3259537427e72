// Not <poll.h>: the board unit's poll.h stands in its place on the include path.
#include <sys/ioctl.h>
#include <sys/poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

#include "cli/station_terminal.h"

namespace {

// How long a read waits before it looks whether it should end.
constexpr int kPollMs = 100;
constexpr std::size_t kReadChunk = 256;

extern "C" void OnResizeSignal(int) {
  RequestResize();
}

extern "C" void OnReopenSignal(int) {
  RequestReopen();
}

void Install(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  // Calls under way go on: the station looks at the requests between its other work.
  action.sa_flags = SA_RESTART;
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

void InstallStationSignals() {
  Install(SIGWINCH, OnResizeSignal);
  Install(SIGUSR1, OnReopenSignal);
}

struct ScannerInput::Terminal {
  termios found{};
};

std::optional<int> TableTerminalWidth(std::FILE* stream) {
  const int fd = ::fileno(stream);
  if (::isatty(fd) != 1)
    return std::nullopt;
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_col == 0)
    return 80;
  return static_cast<int>(size.ws_col);
}

ScannerInput::ScannerInput(LineListener on_line, TypingListener on_typing)
    : on_line_(std::move(on_line)), on_typing_(std::move(on_typing)) {
  if (::isatty(STDIN_FILENO) == 1) {
    auto terminal = std::make_unique<Terminal>();
    if (::tcgetattr(STDIN_FILENO, &terminal->found) == 0) {
      termios quiet = terminal->found;
      // Characters come one at a time and are not echoed: the table shows the line itself.
      quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO | ICANON);
      quiet.c_cc[VMIN] = 1;
      quiet.c_cc[VTIME] = 0;
      if (::tcsetattr(STDIN_FILENO, TCSANOW, &quiet) == 0)
        terminal_ = std::move(terminal);
    }
  }
  reader_ = std::thread([this] { read(); });
}

ScannerInput::~ScannerInput() {
  done_ = true;
  reader_.join();
  if (terminal_)
    ::tcsetattr(STDIN_FILENO, TCSANOW, &terminal_->found);
}

void ScannerInput::read() {
  TypedLine line;
  char chunk[kReadChunk];
  while (!done_) {
    pollfd input{STDIN_FILENO, POLLIN, 0};
    const int ready = ::poll(&input, 1, kPollMs);
    if (ready <= 0)
      continue;
    const ssize_t got = ::read(STDIN_FILENO, chunk, sizeof chunk);
    if (got <= 0) {
      // The end of a piped input is no line: what was typed without an Enter is dropped.
      return;
    }
    for (ssize_t i = 0; i < got; ++i) {
      if (auto finished = TypeInto(line, chunk[i]))
        on_line_(*finished);
    }
    if (terminal_ && on_typing_)
      on_typing_(line.text);
  }
}
