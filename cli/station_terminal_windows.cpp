#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>
// After windows.h.
#include <io.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "base/utf16_text.h"
#include "cli/station_terminal.h"

namespace {

// How long a wait for input lasts before the reader looks whether it should end.
constexpr DWORD kWaitMs = 100;
constexpr DWORD kReadChunk = 256;
constexpr int kDefaultWidth = 80;

// A UTF-16 unit typed at the console as UTF-8 (a surrogate half is dropped: scanners type
// ASCII).
std::string Utf8Of(wchar_t unit) {
  const auto half = static_cast<char16_t>(unit);
  return Utf8FromUtf16(std::u16string_view(&half, 1)).value_or("");
}

}  // namespace

// No signal asks for a reopen here; the console's size events reach the scanner's reader.
void InstallStationSignals() {}

struct ScannerInput::Terminal {
  HANDLE input = nullptr;
  DWORD found_mode = 0;
};

std::optional<int> TableTerminalWidth(std::FILE* stream) {
  if (_isatty(_fileno(stream)) == 0)
    return std::nullopt;
  const HANDLE console = ::GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  // The table is drawn with terminal sequences, which a console takes only once told to.
  if (!::GetConsoleMode(console, &mode) ||
      !::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING))
    return std::nullopt;
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (!::GetConsoleScreenBufferInfo(console, &info))
    return kDefaultWidth;
  return info.srWindow.Right - info.srWindow.Left + 1;
}

ScannerInput::ScannerInput(LineListener on_line, TypingListener on_typing)
    : on_line_(std::move(on_line)), on_typing_(std::move(on_typing)) {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  DWORD mode = 0;
  if (input != nullptr && input != INVALID_HANDLE_VALUE && ::GetConsoleMode(input, &mode)) {
    auto terminal = std::make_unique<Terminal>();
    terminal->input = input;
    terminal->found_mode = mode;
    // Keys come one at a time and are not echoed: the table shows the line itself. The
    // console's size changes come as events too, for the table to be drawn again.
    const DWORD quiet =
        (mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT | ENABLE_LINE_INPUT)) | ENABLE_WINDOW_INPUT;
    if (::SetConsoleMode(input, quiet))
      terminal_ = std::move(terminal);
  }
  reader_ = std::thread([this] { read(); });
}

ScannerInput::~ScannerInput() {
  done_ = true;
  reader_.join();
  if (terminal_)
    ::SetConsoleMode(terminal_->input, terminal_->found_mode);
}

void ScannerInput::read() {
  const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
  if (input == nullptr || input == INVALID_HANDLE_VALUE)
    return;
  TypedLine line;
  const auto take = [&](char typed) {
    if (auto finished = TypeInto(line, typed))
      on_line_(*finished);
  };
  const bool pipe = ::GetFileType(input) == FILE_TYPE_PIPE;
  while (!done_) {
    if (terminal_) {
      if (::WaitForSingleObject(input, kWaitMs) != WAIT_OBJECT_0)
        continue;
      std::array<INPUT_RECORD, 16> records{};
      DWORD got = 0;
      if (!::ReadConsoleInputW(input, records.data(), static_cast<DWORD>(records.size()), &got))
        return;
      for (DWORD i = 0; i < got; ++i) {
        const INPUT_RECORD& record = records[i];
        if (record.EventType == WINDOW_BUFFER_SIZE_EVENT)
          RequestResize();
        if (record.EventType != KEY_EVENT || !record.Event.KeyEvent.bKeyDown)
          continue;
        const wchar_t unit = record.Event.KeyEvent.uChar.UnicodeChar;
        if (unit == 0)
          continue;
        for (const char c : Utf8Of(unit))
          take(c);
      }
      if (on_typing_)
        on_typing_(line.text);
      continue;
    }
    // A pipe is looked at before it is read, so that the reader can end while it is quiet.
    if (pipe) {
      DWORD available = 0;
      if (!::PeekNamedPipe(input, nullptr, 0, nullptr, &available, nullptr))
        return;
      if (available == 0) {
        ::Sleep(kWaitMs);
        continue;
      }
    }
    std::array<char, kReadChunk> chunk{};
    DWORD got = 0;
    if (!::ReadFile(input, chunk.data(), kReadChunk, &got, nullptr) || got == 0)
      return;
    for (DWORD i = 0; i < got; ++i)
      take(chunk[i]);
  }
}
