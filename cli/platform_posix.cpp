#include <unistd.h>

#include <array>
#include <csignal>

#include "cli/platform.h"

namespace {

// What asks the program to stop. SIGHUP comes when the terminal goes away, or from a supervisor.
constexpr std::array kStopSignals{SIGINT, SIGTERM, SIGHUP};

void (*stop_callback)() = nullptr;

extern "C" void OnStopSignal(int) {
  stop_callback();
}

}  // namespace

CliResult<std::vector<std::string>> ProgramArguments(int argc, char* argv[]) {
  return std::vector<std::string>(argv, argv + argc);
}

std::filesystem::path FilePath(std::string_view utf8) {
  return std::filesystem::path(utf8);
}

void PrepareConsole() {}

bool WriteStream(std::FILE* stream, std::string_view text) {
  return std::fwrite(text.data(), 1, text.size(), stream) == text.size() &&
         std::fflush(stream) == 0;
}

bool StderrIsTerminal() {
  return ::isatty(STDERR_FILENO) == 1;
}

int ProcessId() {
  return static_cast<int>(::getpid());
}

void InstallStopSignals(void (*on_stop)()) {
  stop_callback = on_stop;
  struct sigaction stop {};
  stop.sa_handler = OnStopSignal;
  sigemptyset(&stop.sa_mask);
  // Calls under way go on: the loops look at the request between exchanges.
  stop.sa_flags = SA_RESTART;
  for (const int signal : kStopSignals) {
    struct sigaction inherited {};
    // nohup's promise is kept: a hang-up ignored from the start does not stop the program.
    if (signal == SIGHUP && ::sigaction(signal, nullptr, &inherited) == 0 &&
        inherited.sa_handler == SIG_IGN)
      continue;
    ::sigaction(signal, &stop, nullptr);
  }
  // A reader that went away must not end the program before its clean-up: the write fails with
  // EPIPE instead, and the console stops.
  std::signal(SIGPIPE, SIG_IGN);
}
