// What the suites of tv7r45-cli share: the program run with arguments, a scratch folder, the
// exit-code table's case type, and the JUnit report as a reader that is not the writer's gives it
// back (each platform's file provides ReadJUnit and its own cases).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "cli/platform.h"
#include "tests/support/run_program.h"

inline ProgramRun Cli(std::vector<std::string> args, const SignalWhen* signal = nullptr) {
  return RunProgram(TV7R45_CLI_PATH, args, signal);
}

// A path named name in the test program's own scratch folder, which goes when the program ends.
inline std::string Scratch(const std::string& name) {
  namespace fs = std::filesystem;
  struct Folder {
    fs::path path = fs::path(::testing::TempDir()) / ("cli_tool_" + std::to_string(ProcessId()));
    Folder() { fs::create_directories(path); }
    ~Folder() {
      std::error_code ignored;
      fs::remove_all(path, ignored);
    }
  };
  static const Folder folder;
  return (folder.path / name).string();
}

struct ExitCase {
  const char* name;
  std::vector<std::string> args;
  int exit_code;
  const char* in_out;  // must appear on standard output
  const char* in_err;  // must appear on standard error
};

inline void PrintTo(const ExitCase& c, std::ostream* os) {
  *os << c.name;
}

class CliExitCodeTest : public ::testing::TestWithParam<ExitCase> {};

// A JUnit report as read back: its suites, each suite's properties, and of the last suite the
// counts and the message of its first failure.
struct JUnitReport {
  bool loaded = false;
  int suites = 0;
  std::vector<std::map<std::string, std::string>> properties;  // name to value, a map a suite
  int last_tests = 0;
  int last_failures = 0;
  std::string last_failure_message;
};
JUnitReport ReadJUnit(const std::string& path);
// Whether the report meets the usual JUnit schema; true where no validator is at hand.
bool JUnitMeetsSchema(const std::string& path);
