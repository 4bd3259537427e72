#include "console.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "platform.h"

void Console::line(std::string_view text) {
  if (quiet_)
    return;
  const std::lock_guard guard(mutex_);
  std::fprintf(human_, "%.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(human_);
}

void Console::error(std::string_view text) {
  const std::lock_guard guard(mutex_);
  std::fprintf(stderr, "tv7r45-cli: %.*s\n", static_cast<int>(text.size()), text.data());
  std::fflush(stderr);
}

CliResult<> Console::data(std::string_view text) {
  const std::lock_guard guard(mutex_);
  const bool written =
      std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  if (!written)
    return Failure{ExitCode::Usage,
                   std::string("cannot write standard output: ") + std::strerror(errno)};
  return {};
}

bool Console::progress_is_terminal() const {
  return StderrIsTerminal();
}

void Console::progress(std::string_view text, bool final) {
  if (quiet_)
    return;
  const std::lock_guard guard(mutex_);
  if (progress_is_terminal()) {
    std::fprintf(stderr, "\r%.*s\033[K%s", static_cast<int>(text.size()), text.data(),
                 final ? "\n" : "");
  } else {
    std::fprintf(stderr, "%.*s\n", static_cast<int>(text.size()), text.data());
  }
  std::fflush(stderr);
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
