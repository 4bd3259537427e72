// Runs a program as a child process and collects what it printed and how it ended (posix_spawn on
// Linux, CreateProcessW on Windows, where a SignalWhen is not honoured).
#pragma once

#include <chrono>
#include <csignal>
#include <functional>
#include <string>
#include <utility>
#include <vector>

struct ProgramRun {
  int exit_code = -1;  // 128 + signal for a program that a signal ended
  std::string out;
  std::string err;
};

// What ends the program early (POSIX only): once standard output holds in_out, or standard
// error holds in_err (each when not empty), the signal is sent, or with close_out the reading end
// of standard output is closed instead, as a reader that went away does.
struct SignalWhen {
  SignalWhen(std::string out_text, int signal_number = SIGINT)
      : in_out(std::move(out_text)), signal(signal_number) {}

  std::string in_out;
  int signal;
  std::string in_err;
  bool close_out = false;
  // Runs when the text appears, just before the signal (a server stopped mid-run, say).
  std::function<void()> first;
};

// Runs program with args; without a SignalWhen it waits for the program to end by itself.
// Gives up (and kills the program) after `limit`. With a user id >= 0 the program runs as that
// user (and group), for tests of what an account without rights gets (POSIX only).
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const SignalWhen* signal_when = nullptr,
                      std::chrono::seconds limit = std::chrono::seconds(60), int user = -1);
#ifdef _WIN32
// Windows: runs a command line as the system hands it to the program, its UTF-16 as it is (for
// arguments that no UTF-8 can spell).
ProgramRun RunCommandLine(std::wstring command_line,
                          std::chrono::seconds limit = std::chrono::seconds(60));
#endif

// A program left running in the background, its output discarded; ended (SIGTERM, then
// SIGKILL) when the object goes. POSIX only (the guest's tests).
class BackgroundProgram {
 public:
  BackgroundProgram(const std::string& program, const std::vector<std::string>& args);
  ~BackgroundProgram() { stop(); }
  BackgroundProgram(const BackgroundProgram&) = delete;
  BackgroundProgram& operator=(const BackgroundProgram&) = delete;

  int pid() const { return pid_; }
  bool running() const { return pid_ > 0; }
  // Sends SIGTERM and waits for the end (SIGKILL after a few seconds).
  void stop();

 private:
  int pid_ = -1;
};
