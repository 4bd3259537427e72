// A command run for every verdict of a station (to print a label, to tell an MES): the unit's
// record as JSON on its standard input, a time limit, on a thread of its own so that it never
// holds a slot. The command line is the configured one alone: no shell reads it and no scanned
// text is put in it; the JSON is the only way outside text reaches the command.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/event_queue.h"
#include "cli/cli_result.h"

// Hooks that may wait to run; past them a verdict's hook is dropped and said to have failed.
inline constexpr std::size_t kMostWaitingHooks = 256;

// The command's words: split at blanks and tabs; '...' keeps its text as it is, "..." too but
// for \" and \\, and outside quotes \ keeps the next character. No variables, globs or
// redirections. A usage failure for an empty command, an unclosed quote, or a control character.
CliResult<std::vector<std::string>> SplitHookCommand(std::string_view command);

class VerdictHook {
 public:
  // Called on the hook's thread when a run of the command failed: the unit's slot and id, why.
  using FailureListener =
      std::function<void(const std::string& slot, const std::string& dut_id, const std::string&)>;

  VerdictHook(std::vector<std::string> argv, std::chrono::milliseconds limit,
              FailureListener on_failure);
  // Runs the hooks still waiting (each within its limit), then returns.
  ~VerdictHook();
  VerdictHook(const VerdictHook&) = delete;
  VerdictHook& operator=(const VerdictHook&) = delete;

  // Queues a run of the command with the record (a JSON document) on its standard input.
  void run(std::string slot, std::string dut_id, std::string record_json);

 private:
  struct Job {
    std::string slot = {};
    std::string dut_id = {};
    std::string json = {};
    bool last = false;  // no more will come
  };
  void work();

  std::vector<std::string> argv_;
  std::chrono::milliseconds limit_;
  FailureListener on_failure_;
  std::mutex mutex_;
  std::size_t waiting_ = 0;
  EventQueue<Job> jobs_;
  std::thread thread_;
};
