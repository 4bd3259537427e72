#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <utility>

#include "app/close_signals.h"
#include "base/unique_fd.h"

namespace {

constexpr std::array kCloseSignals{SIGTERM, SIGHUP};
// Bytes read from the pipe at a time: several signals before the loop looks are one request.
constexpr std::size_t kDrainChunk = 16;

// The pipe's write end, for the handler: a plain int is all a signal handler may read.
volatile std::sig_atomic_t signal_pipe = -1;

void OnCloseSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // A full pipe already holds a close request: the byte may be dropped.
  [[maybe_unused]] const auto written = ::write(signal_pipe, &byte, 1);
  errno = saved;
}

}  // namespace

struct CloseOnSignals::Handlers {
  UniqueFd read_end;
  UniqueFd write_end;
  std::array<struct sigaction, kCloseSignals.size()> before{};
};

CloseOnSignals::CloseOnSignals(QWidget& window, std::function<void()> keep_records)
    : window_(&window),
      keep_records_(std::move(keep_records)),
      handlers_(std::make_unique<Handlers>()) {
  std::array<int, 2> ends{-1, -1};
  if (::pipe2(ends.data(), O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("tv7r45: no pipe for SIGTERM and SIGHUP, which will end the program at once");
    return;
  }
  handlers_->read_end.reset(ends[0]);
  handlers_->write_end.reset(ends[1]);
  signal_pipe = ends[1];

  notifier_ = std::make_unique<QSocketNotifier>(ends[0], QSocketNotifier::Read);
  QObject::connect(notifier_.get(), &QSocketNotifier::activated, notifier_.get(),
                   [this] { close_window(); });

  struct sigaction action {};
  action.sa_handler = OnCloseSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < kCloseSignals.size(); ++i)
    ::sigaction(kCloseSignals[i], &action, &handlers_->before[i]);
}

CloseOnSignals::~CloseOnSignals() {
  if (!handlers_->write_end)
    return;
  for (std::size_t i = 0; i < kCloseSignals.size(); ++i)
    ::sigaction(kCloseSignals[i], &handlers_->before[i], nullptr);
  signal_pipe = -1;
}

void CloseOnSignals::close_window() {
  std::array<char, kDrainChunk> bytes;
  while (::read(handlers_->read_end.get(), bytes.data(), bytes.size()) > 0) {
  }
  if (window_)
    window_->close();
}
