// Runs a program as a child process and collects what it printed and how it ended (posix_spawn on
// Linux, CreateProcessW on Windows, where a SignalWhen is not honoured).
#pragma once

#include <chrono>
#include <csignal>
#include <string>
#include <vector>

struct ProgramRun {
  int exit_code = -1;  // 128 + signal for a program that a signal ended
  std::string out;
  std::string err;
};

struct SignalWhen {
  std::string in_out;  // send the signal once standard output holds this
  int signal = SIGINT;
};

// Runs program with args; without a SignalWhen it waits for the program to end by itself.
// Gives up (and kills the program) after `limit`. With a user id >= 0 the program runs as that
// user (and group), for tests of what an account without rights gets (POSIX only).
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const SignalWhen* signal_when = nullptr,
                      std::chrono::seconds limit = std::chrono::seconds(60), int user = -1);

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
