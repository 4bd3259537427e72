#include "console.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform.h"
#include "stop_request.h"

bool Console::put(Stream& stream, std::string_view text) {
  if (stream.lost_errno != 0)
    return false;
  errno = 0;
  if (std::fwrite(text.data(), 1, text.size(), stream.file) == text.size() &&
      std::fflush(stream.file) == 0)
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
  if (progress_is_terminal())
    shown.append("\r").append(text).append("\033[K").append(final ? "\n" : "");
  else
    shown.append(text).append("\n");
  put(err_, shown);
}

CliResult<> WriteReportFile(Console& console, const std::string& path, std::string_view text) {
  if (path == "-")
    return console.data(text);
  namespace fs = std::filesystem;
  const auto cannot_write = [&path](const std::string& why) {
    return Failure{ExitCode::Usage, "cannot write " + path + ": " + why};
  };
  const fs::path target(path);
  if (std::error_code ec; fs::is_directory(target, ec))
    return cannot_write("it is a directory");
  const fs::path temporary = fs::path(path + ".tmp" + std::to_string(ProcessId()));
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file)
      return cannot_write(std::strerror(errno));
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    file.flush();
    if (!file) {
      const std::string why = std::strerror(errno);
      std::error_code ignored;
      fs::remove(temporary, ignored);
      return cannot_write(why);
    }
  }
  std::error_code ec;
  fs::rename(temporary, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return cannot_write(ec.message());
  }
  return {};
}

int Fail(Console& console, const Failure& failure) {
  console.error(failure.message);
  return ToInt(failure.code);
}

int Finish(Console& console, const CliResult<>& result) {
  return result ? ToInt(ExitCode::Success) : Fail(console, result.error());
}
