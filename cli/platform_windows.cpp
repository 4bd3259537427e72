#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "base/utf16_text.h"
#include "base/windows/command_line_words.h"
#include "base/windows/win32_text.h"
#include "cli/handle_write_windows.h"
#include "cli/platform.h"

namespace {

// The C library's word for why a write failed, as the messages name it on every platform.
int ErrnoOf(DWORD error) {
  switch (error) {
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA:
      return EPIPE;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
      return ENOSPC;
    case ERROR_INVALID_HANDLE:
      return EBADF;
    default:
      return EIO;
  }
}

void (*stop_callback)() = nullptr;

// Runs on a thread of its own that the system starts; the program's loops see the request.
BOOL WINAPI OnConsoleControl(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
      stop_callback();
      return TRUE;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      stop_callback();
      // The system ends the process as soon as this returns (or when its own grace time is
      // up): held here, the program cleans up and ends by itself within that time.
      ::Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

CliResult<std::vector<std::string>> ProgramArguments(int, char*[]) {
  const std::vector<std::u16string> words = CommandLineWords();
  if (words.empty()) {
    return Failure{ExitCode::Usage,
                   "cannot read the command line: " +
                       std::system_category().message(static_cast<int>(::GetLastError()))};
  }
  Utf8Words arguments = ArgumentsFromWindows(words);
  if (!arguments)
    return Failure{ExitCode::Usage, arguments.error().message};
  return std::move(arguments.value());
}

std::filesystem::path FilePath(std::string_view utf8) {
  return std::filesystem::path(WideFromUtf8(utf8));
}

void PrepareConsole() {
  // Lines end in "\n" alone, as on Linux, so that scripts read the same bytes on both (a console
  // shows them the same). The texts themselves bypass the C library (WriteStream).
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

bool WriteStream(std::FILE* stream, std::string_view text) {
  const HANDLE handle = ::GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  // A console shows UTF-16 whatever its code page; pipes and files take the UTF-8 bytes.
  DWORD mode = 0;
  const bool written = ::GetConsoleMode(handle, &mode) ? WriteConsoleUtf8(handle, text)
                                                       : WriteAllToHandle(handle, text);
  if (!written)
    errno = ErrnoOf(::GetLastError());
  return written;
}

bool StderrIsTerminal() {
  if (_isatty(_fileno(stderr)) == 0)
    return false;
  // A line is redrawn with terminal sequences, which a console takes only once told to.
  const HANDLE console = ::GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  return ::GetConsoleMode(console, &mode) &&
         ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
}

int ProcessId() {
  return static_cast<int>(::GetCurrentProcessId());
}

void InstallStopSignals(void (*on_stop)()) {
  stop_callback = on_stop;
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}
