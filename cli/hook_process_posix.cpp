/*
 * Runs the command in a process group of its own, with pipes to its standard input and from its
 * standard error. One poll loop feeds the input and collects the error text until both pipes are
 * closed; a second loop then waits for the process to end. Both share one deadline, and when it
 * passes the group is killed and the child reaped. The parent must close its copies of the child's
 * pipe ends before the first loop, or that loop would not see the pipes close.
 */
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <thread>

#include "base/unique_fd.h"
#include "cli/hook_process.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// How often a child that closed its pipes is looked at until it ends.
constexpr std::chrono::milliseconds kReapPause{5};

struct Pipe {
  UniqueFd read;
  UniqueFd write;
};

// Close-on-exec keeps these descriptors out of the command; only the copies that dup2 makes on its
// standard streams stay open there.
std::optional<Pipe> MakePipe() {
  std::array<int, 2> fds{};
  if (pipe2(fds.data(), O_CLOEXEC) != 0)
    return std::nullopt;
  return Pipe{UniqueFd(fds[0]), UniqueFd(fds[1])};
}

// Rounds down to whole milliseconds and never goes below 0, since poll takes a negative timeout as
// no limit.
int MillisecondsLeft(Clock::time_point deadline) {
  const auto left =
      std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Status 3 with the error text "no disk" reads "it ended with status 3: no disk".
std::string StatusText(int status, const std::string& error_text) {
  if (WIFSIGNALED(status))
    return "it died of signal " + std::to_string(WTERMSIG(status));
  std::string text = "it ended with status " + std::to_string(WEXITSTATUS(status));
  if (!error_text.empty())
    text += ": " + error_text;
  return text;
}

// The first line of what the command wrote on standard error, bounded.
std::string FirstLine(const std::string& text) {
  // Without a line break the whole text is the line. Control characters become spaces, so that
  // they cannot upset the terminal or the message.
  std::string line = text.substr(0, text.find('\n'));
  for (char& c : line)
    if (static_cast<unsigned char>(c) < 0x20)
      c = ' ';
  return line;
}

}  // namespace

std::optional<std::string> RunHookProcess(const std::vector<std::string>& argv,
                                          std::string_view input, std::chrono::milliseconds limit) {
  if (argv.empty())
    return "no command";
  // A command that ends before it read all its input must not end the station: the write fails
  // instead. The signal is blocked on this thread only.
  sigset_t pipe_signal;
  sigemptyset(&pipe_signal);
  sigaddset(&pipe_signal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_signal, nullptr);
  auto to_child = MakePipe();
  auto from_child = MakePipe();
  if (!to_child || !from_child)
    return std::string("it could not be started: ") + std::strerror(errno);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child->read.get(), STDIN_FILENO);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, from_child->write.get(), STDERR_FILENO);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  // A group of its own, so that what it starts is killed with it; default signal handling, so
  // that it does not inherit the station's ignored SIGPIPE.
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  sigaddset(&defaults, SIGHUP);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setsigmask(&attributes, &none);
  // Group 0 makes the child the leader of a new group whose id is its pid, which is what
  // kill(-pid) relies on.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const std::string& word : argv)
    args.push_back(const_cast<char*>(word.c_str()));
  // The spawn call finds the end of the arguments by this null pointer.
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, args[0], &actions, &attributes, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  to_child->read.reset();
  from_child->write.reset();
  // posix_spawnp returns its error number, so errno is not consulted here.
  if (spawned != 0)
    return "it could not be started: " + std::string(std::strerror(spawned));

  const auto deadline = Clock::now() + limit;
  UniqueFd& in = to_child->write;
  UniqueFd& err = from_child->read;
  (void)fcntl(in.get(), F_SETFL, O_NONBLOCK);
  std::size_t written = 0;
  // Nothing to send: closing at once gives the command an end of input.
  if (input.empty())
    in.reset();
  std::string error_text;
  std::array<char, 512> buffer{};
  bool timed_out = false;
  while (in || err) {
    // poll skips a negative descriptor and leaves its revents at 0, so a closed pipe drops out
    // without changing the array.
    std::array<pollfd, 2> fds{pollfd{in ? in.get() : -1, POLLOUT, 0},
                              pollfd{err ? err.get() : -1, POLLIN, 0}};
    const int left = MillisecondsLeft(deadline);
    if (left == 0) {
      timed_out = true;
      break;
    }
    const int ready = poll(fds.data(), fds.size(), left);
    if (ready < 0 && errno == EINTR)
      continue;
    if (ready < 0)
      break;
    // Any event leads to a write, also an error event: the failing write then closes the pipe.
    if (in && fds[0].revents != 0) {
      const ssize_t n = write(in.get(), input.data() + written, input.size() - written);
      if (n > 0)
        written += static_cast<std::size_t>(n);
      // A command that reads none of it, or not all, closed its end: that is its choice.
      if (n < 0 && errno != EAGAIN && errno != EINTR)
        in.reset();
      // Closing after the last byte tells the command that its input is complete.
      if (written == input.size())
        in.reset();
    }
    if (err && fds[1].revents != 0) {
      const ssize_t n = read(err.get(), buffer.data(), buffer.size());
      // Text past the quote limit is still read but dropped, so that a talkative command does not
      // block on a full pipe. With 150 bytes kept and 100 read, 50 are added.
      if (n > 0 && error_text.size() < kHookErrorQuote)
        error_text.append(buffer.data(), std::min(static_cast<std::size_t>(n),
                                                  kHookErrorQuote - error_text.size()));
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EINTR))
        err.reset();
    }
  }
  int status = 0;
  for (;;) {
    // After a timeout the wait is skipped, so control goes straight to the kill below.
    const pid_t done = timed_out ? 0 : waitpid(pid, &status, WNOHANG);
    if (done == pid)
      break;
    if (done < 0 && errno != EINTR)
      return "it could not be waited for: " + std::string(std::strerror(errno));
    if (timed_out || MillisecondsLeft(deadline) == 0) {
      kill(-pid, SIGKILL);
      kill(pid, SIGKILL);
      // SIGKILL cannot be caught, so this wait is short; it collects the child, which would
      // otherwise stay a zombie.
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return "it did not end within " + std::to_string(limit.count()) + " ms and was killed";
    }
    std::this_thread::sleep_for(kReapPause);
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
    return std::nullopt;
  return StatusText(status, FirstLine(error_text));
}
