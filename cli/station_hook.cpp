#include "cli/station_hook.h"

#include "cli/hook_process.h"

namespace {

// How long the idle thread sleeps between looks at its queue; a job wakes it at once.
constexpr std::chrono::milliseconds kIdleWait{60'000};

bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

}  // namespace

CliResult<std::vector<std::string>> SplitHookCommand(std::string_view command) {
  const auto refused = [](const std::string& why) {
    return Failure{ExitCode::Usage, "--hook: " + why};
  };
  std::vector<std::string> words;
  std::string word;
  bool in_word = false;
  char quote = 0;
  for (std::size_t i = 0; i < command.size(); ++i) {
    const char c = command[i];
    if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
      return refused("a control character in the command");
    if (c == 0x7F)
      return refused("a control character in the command");
    if (quote == '\'') {
      if (c == '\'')
        quote = 0;
      else
        word += c;
      continue;
    }
    if (quote == '"') {
      if (c == '"') {
        quote = 0;
      } else if (c == '\\' && i + 1 < command.size() &&
                 (command[i + 1] == '"' || command[i + 1] == '\\')) {
        word += command[++i];
      } else {
        word += c;
      }
      continue;
    }
    if (IsBlank(c)) {
      if (in_word)
        words.push_back(std::move(word));
      word.clear();
      in_word = false;
      continue;
    }
    in_word = true;
    if (c == '\'' || c == '"') {
      quote = c;
    } else if (c == '\\') {
      if (i + 1 == command.size())
        return refused("the command ends in a lone \\");
      word += command[++i];
    } else {
      word += c;
    }
  }
  if (quote != 0)
    return refused(std::string("a quote ") + quote + " is not closed");
  if (in_word)
    words.push_back(std::move(word));
  if (words.empty() || words.front().empty())
    return refused("no command");
  return words;
}

VerdictHook::VerdictHook(std::vector<std::string> argv, std::chrono::milliseconds limit,
                         FailureListener on_failure)
    : argv_(std::move(argv)),
      limit_(limit),
      on_failure_(std::move(on_failure)),
      thread_(&VerdictHook::work, this) {}

VerdictHook::~VerdictHook() {
  jobs_.push(Job{.last = true});
  thread_.join();
}

void VerdictHook::run(std::string slot, std::string dut_id, std::string record_json) {
  {
    const std::lock_guard guard(mutex_);
    if (waiting_ >= kMostWaitingHooks) {
      if (on_failure_)
        on_failure_(slot, dut_id,
                    "dropped: " + std::to_string(kMostWaitingHooks) + " runs wait already");
      return;
    }
    ++waiting_;
  }
  jobs_.push(Job{std::move(slot), std::move(dut_id), std::move(record_json)});
}

void VerdictHook::work() {
  for (;;) {
    std::optional<Job> job = jobs_.wait(kIdleWait);
    if (!job)
      continue;
    if (job->last)
      return;
    const std::optional<std::string> failed = RunHookProcess(argv_, job->json, limit_);
    {
      const std::lock_guard guard(mutex_);
      --waiting_;
    }
    if (failed && on_failure_)
      on_failure_(job->slot, job->dut_id, *failed);
  }
}
