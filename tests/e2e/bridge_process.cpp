/*
 * Spawns the bridge with this program's environment and keeps its pid as the only state. The pid
 * stays positive until stop() has reaped the child, so a child that exited by itself still counts
 * as running until then.
 */
#include "tests/e2e/bridge_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

extern char** environ;

namespace {

constexpr auto kStopWait = std::chrono::seconds(5);
constexpr auto kStopPoll = std::chrono::milliseconds(1);
constexpr int kSignalExitBase = 128;

}  // namespace

BridgeProcess::BridgeProcess(const std::vector<std::string>& args) {
  const std::string program = BridgeProgram();
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // The pointers are taken only once words is complete, since growing it could move the strings.
  for (std::string& word : words)
    argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) == 0)
    pid_ = pid;
}

BridgeProcess::~BridgeProcess() {
  stop();
}

// Without the running() check, kill() with pid -1 would signal every process it may reach.
bool BridgeProcess::signal(int sig) const {
  return running() && ::kill(pid_, sig) == 0;
}

int BridgeProcess::stop(int sig) {
  if (!running())
    return -1;
  ::kill(pid_, sig);
  const auto deadline = std::chrono::steady_clock::now() + kStopWait;
  int status = 0;
  pid_t done = 0;
  // With WNOHANG, waitpid returns 0 while the child still runs.
  while ((done = waitpid(pid_, &status, WNOHANG)) == 0 &&
         std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(kStopPoll);
  }
  if (done == 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return -1;
  }
  // Once reaped, the pid may be reused by the system, so it is forgotten.
  pid_ = -1;
  if (WIFEXITED(status))
    return WEXITSTATUS(status);
  // Ended by SIGKILL (9), the child gives 128 + 9 = 137.
  return WIFSIGNALED(status) ? kSignalExitBase + WTERMSIG(status) : -1;
}

std::string SiblingProgram(const std::string& name) {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::path(".") : self.parent_path()) / name;
}

std::string BridgeProgram() {
  const char* configured = std::getenv("TV7R45_UHID_BRIDGE");
  // A variable set but empty counts as unset.
  return configured != nullptr && *configured != '\0' ? configured
                                                      : SiblingProgram("tv7r45_uhid_bridge");
}
