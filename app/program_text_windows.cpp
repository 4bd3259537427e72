/*
 * Takes the arguments from the system's own command line, not from argv, and writes each text to
 * the stream the process was given, else to its parent's console. A write picks the handle first
 * and then the encoding that suits it.
 */
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include <string>
#include <vector>

#include "app/program_text.h"
#include "base/windows/command_line_words.h"
#include "base/windows/win32_text.h"

namespace {

// The console this program was started from, opened once for the program's life; none when it
// was started from Explorer.
HANDLE ParentConsole() {
  // The static is initialised once, so a failed attach is remembered too and not tried again.
  static const HANDLE console = [] {
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
      return INVALID_HANDLE_VALUE;
    return ::CreateFileW(L"CONOUT$", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_EXISTING, 0, nullptr);
  }();
  return console;
}

HANDLE StreamHandle(ProgramStream stream) {
  const HANDLE given =
      ::GetStdHandle(stream == ProgramStream::Output ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
  // A missing stream gives null and a failed lookup INVALID_HANDLE_VALUE; either one leads to the
  // console.
  if (given != nullptr && given != INVALID_HANDLE_VALUE)
    return given;
  return ParentConsole();
}

}  // namespace

Utf8Words ProgramArguments(int, char*[]) {
  const std::vector<std::u16string> words = CommandLineWords();
  if (words.empty())
    return ArgumentError{"cannot read the command line"};
  return ArgumentsFromWindows(words);
}

void WriteProgramText(ProgramStream stream, std::string_view utf8) {
  const HANDLE handle = StreamHandle(stream);
  if (handle == INVALID_HANDLE_VALUE || utf8.empty())
    return;
  DWORD mode = 0;
  // This call succeeds only for a console, which tells it from a file or pipe; the mode itself is
  // not used.
  if (::GetConsoleMode(handle, &mode)) {
    WriteConsoleUtf8(handle, utf8);
    return;
  }
  DWORD written = 0;
  ::WriteFile(handle, utf8.data(), static_cast<DWORD>(utf8.size()), &written, nullptr);
}
