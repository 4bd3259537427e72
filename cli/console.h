// Where the command line's words go: human lines to standard output, or to standard error while
// standard output carries a document (JSON or JUnit XML); progress to standard error. Safe from
// several board threads. A stream whose write fails (a reader that went away, a closed terminal) is
// lost: nothing more is written to it, and the program is asked to stop as on Ctrl-C, so that it
// cleans up and keeps its records instead of running on unseen.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

#include "cli/cli_result.h"
#include "cli/report_file.h"

class Console {
 public:
  // document_on_stdout: standard output is reserved for a document. quiet: no human lines
  // and no progress at all (errors still go out), for programs that drive the command line's
  // units themselves.
  explicit Console(bool document_on_stdout, bool quiet = false)
      : human_(document_on_stdout ? &err_ : &out_), quiet_(quiet) {}

  // One line for a person (a newline is added).
  void line(std::string_view text);
  // One error line on standard error, "tv7r45-cli: " first.
  void error(std::string_view text);
  // Data on standard output, as it is; a usage failure when standard output does not take it
  // (or was lost before).
  CliResult<> data(std::string_view text);
  // A progress indication on standard error: redrawn in place on a terminal, else one line.
  void progress(std::string_view text, bool final);
  bool progress_is_terminal() const;

 private:
  struct Stream {
    std::FILE* file;
    int lost_errno = 0;  // why its first failed write failed; 0 while it takes writes
  };
  // Writes text whole to a stream that still takes it; the first failure loses it and requests
  // the stop. Called with mutex_ held.
  bool put(Stream& stream, std::string_view text);

  Stream out_{stdout};
  Stream err_{stderr};
  Stream* human_;
  bool quiet_;
  std::mutex mutex_;
};

// "1 error", "2 errors": a count and its noun, singular or plural as English wants it.
std::string CountText(std::size_t count, std::string_view one, std::string_view many);

// Writes text to path whole or not at all (ReplaceFileWhole); "-" writes to the console's data
// stream. A failure is a usage failure that says what could not be written.
CliResult<> WriteReportFile(Console& console, const std::string& path, std::string_view text);
// The same for a document that source writes a piece at a time (ReplaceFileStreamed).
CliResult<> WriteReportFile(Console& console, const std::string& path,
                            const DocumentSource& source);

// Says the failure's message; its exit code.
int Fail(Console& console, const Failure& failure);
// Ends a command with result: 0, or the failure's exit code once its message is said.
int Finish(Console& console, const CliResult<>& result);
