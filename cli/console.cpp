/*
 * Writes the command line's text to its two standard streams and turns command results into exit
 * codes. Text from several threads does not interleave, because the writing methods hold mutex_
 * while put does the write. Reports take one of two ways: "-" goes through data, and another path
 * replaces a file. Fail and Finish end a command by printing the failure through error.
 */
#include "cli/console.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

#include "cli/platform.h"
#include "cli/report_file.h"
#include "cli/stop_request.h"

bool Console::put(Stream& stream, std::string_view text) {
  if (stream.lost_errno != 0)
    return false;
  // Cleared first, so that an old errno is not taken for this write's cause; a failure that sets
  // none is recorded as EIO, which keeps lost_errno nonzero.
  errno = 0;
  if (WriteStream(stream.file, text))
    return true;
  stream.lost_errno = errno != 0 ? errno : EIO;
  // Nobody reads the run any more: it ends as on Ctrl-C, the board made safe and the run kept.
  RequestStop();
  return false;
}

void Console::line(std::string_view text) {
  if (quiet_)
    return;
  const std::lock_guard guard(mutex_);
  put(*human_, std::string(text) + "\n");
}

void Console::error(std::string_view text) {
  const std::lock_guard guard(mutex_);
  put(err_, "tv7r45-cli: " + std::string(text) + "\n");
}

CliResult<> Console::data(std::string_view text) {
  const std::lock_guard guard(mutex_);
  // put also returns false for a stream lost earlier, so the message names the first cause.
  if (!put(out_, text))
    return Failure{ExitCode::Usage,
                   std::string("cannot write standard output: ") + std::strerror(out_.lost_errno)};
  return {};
}

bool Console::progress_is_terminal() const {
  return StderrIsTerminal();
}

void Console::progress(std::string_view text, bool final) {
  if (quiet_)
    return;
  const std::lock_guard guard(mutex_);
  std::string shown;
  // On a terminal, "\r" returns to the line's start and "\033[K" erases what a longer earlier text
  // left behind. Only the final text ends the line.
  if (progress_is_terminal())
    shown.append("\r").append(text).append("\033[K").append(final ? "\n" : "");
  else
    shown.append(text).append("\n");
  put(err_, shown);
}

std::string CountText(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

CliResult<> WriteReportFile(Console& console, const std::string& path, std::string_view text) {
  if (path == "-")
    return console.data(text);
  // With the error_code overload, a path that does not exist yet gives false instead of throwing.
  if (std::error_code ec; std::filesystem::is_directory(FilePath(path), ec))
    return Failure{ExitCode::Usage, "cannot write " + path + ": it is a directory"};
  return ReplaceFileWhole(path, text);
}

CliResult<> WriteReportFile(Console& console, const std::string& path,
                            const DocumentSource& source) {
  if (path == "-") {
    std::optional<Failure> lost;
    const CliResult<> produced = source([&](std::string_view text) {
      // After the first failed write nothing more is sent, and the false result tells source so.
      if (!lost) {
        if (CliResult<> written = console.data(text); !written)
          lost = written.error();
      }
      return !lost;
    });
    // The write failure is reported ahead of whatever source returned.
    if (lost)
      return *lost;
    return produced;
  }
  if (std::error_code ec; std::filesystem::is_directory(FilePath(path), ec))
    return Failure{ExitCode::Usage, "cannot write " + path + ": it is a directory"};
  return ReplaceFileStreamed(path, source);
}

int Fail(Console& console, const Failure& failure) {
  console.error(failure.message);
  return ToInt(failure.code);
}

int Finish(Console& console, const CliResult<>& result) {
  return result ? ToInt(ExitCode::Success) : Fail(console, result.error());
}
