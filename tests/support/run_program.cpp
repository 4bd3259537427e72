/*
 * Starts child processes with posix_spawn, or with fork and execve when a user id is given.
 * RunProgram reads both output pipes in one poll loop until both have closed or the limit passes,
 * acts on the SignalWhen at most once on the way, and then reaps the child for its exit code.
 * BackgroundProgram keeps just the process id, which stop() uses to end and reap the child.
 */
#include "tests/support/run_program.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>

extern char** environ;

namespace {

// An empty part counts as absent, although find would report it at position 0; otherwise an unset
// in_err would fire at once.
bool Holds(const std::string& text, const std::string& part) {
  return !part.empty() && text.find(part) != std::string::npos;
}

// Reads once per call, since a second read could block on an empty pipe. End of file and errors
// both mark the stream closed, which is what ends the loop in RunProgram.
void Drain(int fd, std::string& into, bool& open) {
  std::array<char, 4096> buffer;
  const ssize_t n = ::read(fd, buffer.data(), buffer.size());
  if (n <= 0)
    open = false;
  else
    into.append(buffer.data(), static_cast<std::size_t>(n));
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const SignalWhen* signal_when, std::chrono::seconds limit, int user) {
  ProgramRun run;
  int out_pipe[2], err_pipe[2];
  if (::pipe(out_pipe) != 0 || ::pipe(err_pipe) != 0)
    return run;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, out_pipe[0]);
  posix_spawn_file_actions_addclose(&actions, err_pipe[0]);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  int spawned = 0;
  if (user < 0) {
    spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  } else {
    pid = ::fork();
    if (pid == 0) {
      ::dup2(out_pipe[1], STDOUT_FILENO);
      ::dup2(err_pipe[1], STDERR_FILENO);
      // The group is changed first, because after setuid the process may no longer have the right
      // to do so. A child that cannot switch or start the program exits with 127.
      if (::setgid(static_cast<gid_t>(user)) != 0 || ::setuid(static_cast<uid_t>(user)) != 0)
        ::_exit(127);
      ::execve(program.c_str(), argv.data(), environ);
      ::_exit(127);
    }
    spawned = pid > 0 ? 0 : -1;
  }
  // The parent must give up its write ends: while it held them, the pipes would never report end
  // of file.
  posix_spawn_file_actions_destroy(&actions);
  ::close(out_pipe[1]);
  ::close(err_pipe[1]);
  if (spawned != 0) {
    ::close(out_pipe[0]);
    ::close(err_pipe[0]);
    return run;
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  bool out_open = true, err_open = true, signalled = false;
  // The poll wakes at least every 100 ms, so the limit is noticed even when the program prints
  // nothing.
  while (out_open || err_open) {
    // A closed end is left out of the poll (a negative descriptor).
    pollfd fds[2] = {{out_open ? out_pipe[0] : -1, POLLIN, 0},
                     {err_open ? err_pipe[0] : -1, POLLIN, 0}};
    ::poll(fds, 2, 100);
    if (out_open && (fds[0].revents & (POLLIN | POLLHUP)))
      Drain(out_pipe[0], run.out, out_open);
    if (err_open && (fds[1].revents & (POLLIN | POLLHUP)))
      Drain(err_pipe[0], run.err, err_open);
    if (signal_when && !signalled &&
        (Holds(run.out, signal_when->in_out) || Holds(run.err, signal_when->in_err))) {
      if (signal_when->first)
        signal_when->first();
      if (signal_when->close_out && out_open) {
        ::close(out_pipe[0]);
        // The -1 keeps the cleanup after the loop from closing this descriptor again.
        out_pipe[0] = -1;
        out_open = false;
      } else if (!signal_when->close_out) {
        ::kill(pid, signal_when->signal);
      }
      signalled = true;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      break;
    }
  }
  if (out_pipe[0] >= 0)
    ::close(out_pipe[0]);
  ::close(err_pipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A program killed at the limit gives 137, as SIGKILL is 9.
  run.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return run;
}

BackgroundProgram::BackgroundProgram(const std::string& program,
                                     const std::vector<std::string>& args) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args)
    argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  if (posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ) == 0)
    pid_ = pid;
  posix_spawn_file_actions_destroy(&actions);
}

void BackgroundProgram::stop() {
  if (pid_ <= 0)
    return;
  ::kill(pid_, SIGTERM);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  int status = 0;
  while (::waitpid(pid_, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    ::usleep(10'000);
  }
  // Makes a later stop(), such as the destructor's, do nothing; the system may give a reaped id to
  // another process.
  pid_ = -1;
}
