// A piece of a test run in a child process of its own (POSIX only), for what the test's own
// process must not take on: another user's rights, a limit on the size of its files.
#pragma once

#include <functional>
#include <string>

// How the child ended: its exit code (-1 when a signal ended it or it could not be started) and
// what it reported.
struct ChildReport {
  int exit_code = -1;
  std::string message;
};

// Forks, runs body in the child and waits for it to end: what body puts in its message comes
// back through a pipe, and what it returns is the child's exit code.
ChildReport RunInChild(const std::function<int(std::string& message)>& body);

// Runs body in a child process as a user who owns none of the test's files (nobody, when the
// tests run as root, who writes anywhere); its message, empty when all went well.
std::string AsAnotherUser(const std::function<std::string()>& body);
