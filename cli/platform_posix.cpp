#include <unistd.h>

#include <array>
#include <csignal>

#include "platform.h"

namespace {

void (*stop_callback)() = nullptr;

extern "C" void OnStopSignal(int) {
  stop_callback();
}

}  // namespace

void PrepareConsole() {}

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

int ProcessId() {
  return static_cast<int>(::getpid());
}

std::string HostName() {
  std::array<char, 256> name{};
  if (::gethostname(name.data(), name.size() - 1) != 0)
    return {};
  return name.data();
}

std::tm UtcTime(std::time_t seconds) {
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  return utc;
}

void InstallStopSignals(void (*on_stop)()) {
  stop_callback = on_stop;
  std::signal(SIGINT, OnStopSignal);
  std::signal(SIGTERM, OnStopSignal);
}
