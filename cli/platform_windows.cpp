#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h.
#include <fcntl.h>
#include <io.h>

#include <array>
#include <cstdio>

#include "platform.h"

namespace {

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

void PrepareConsole() {
  // The texts are UTF-8 (Russian among them); a console shows them only in that code page.
  ::SetConsoleOutputCP(CP_UTF8);
  // Lines end in "\n" alone, as on Linux, so that scripts read the same bytes on both (a console
  // shows them the same).
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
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

std::string HostName() {
  std::array<wchar_t, MAX_COMPUTERNAME_LENGTH + 1> name{};
  DWORD length = name.size();
  if (!::GetComputerNameW(name.data(), &length))
    return {};
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, name.data(), length, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, name.data(), length, text.data(), size, nullptr, nullptr);
  return text;
}

std::tm UtcTime(std::time_t seconds) {
  std::tm utc{};
  gmtime_s(&utc, &seconds);
  return utc;
}

void InstallStopSignals(void (*on_stop)()) {
  stop_callback = on_stop;
  ::SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}
