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
// Gives up (and kills the program) after `limit`.
ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const SignalWhen* signal_when = nullptr,
                      std::chrono::seconds limit = std::chrono::seconds(60));
