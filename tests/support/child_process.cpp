/*
 * Runs a callable in a forked child, carrying its text back through a pipe and its return value
 * back as the exit status. AsAnotherUser builds on RunInChild and folds both results into one
 * string.
 */
#include "tests/support/child_process.h"

#include <sys/wait.h>
#include <unistd.h>

ChildReport RunInChild(const std::function<int(std::string& message)>& body) {
  int report[2];
  if (pipe(report) != 0)
    return {-1, "no pipe"};
  const pid_t pid = fork();
  if (pid < 0) {
    close(report[0]);
    close(report[1]);
    return {-1, "no fork"};
  }
  if (pid == 0) {
    close(report[0]);
    std::string message;
    const int code = body(message);
    (void)!write(report[1], message.data(), message.size());
    // _exit keeps the child from running the exit handlers and flushing the stdio buffers it
    // inherited from the parent.
    _exit(code);
  }
  // While the parent held a write end, read would never report end of file.
  close(report[1]);
  ChildReport child;
  char buffer[256];
  for (ssize_t got; (got = read(report[0], buffer, sizeof buffer)) > 0;)
    child.message.append(buffer, static_cast<std::size_t>(got));
  close(report[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status))
    child.exit_code = WEXITSTATUS(status);
  return child;
}

std::string AsAnotherUser(const std::function<std::string()>& body) {
  const ChildReport child = RunInChild([&body](std::string& message) {
    constexpr uid_t kNobody = 65534;
    // The group goes first: once setuid has given up root, setgid would be refused.
    if (geteuid() == 0 && (setgid(kNobody) != 0 || setuid(kNobody) != 0))
      return 2;
    message = body();
    return 0;
  });
  if (child.exit_code != 0)
    return "the child failed: " + child.message;
  return child.message;
}
