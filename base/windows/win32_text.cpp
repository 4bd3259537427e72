/*
 * Adapts the portable UTF-8 and UTF-16 conversions to wchar_t and uses them to write to a console
 * and to read the command line. Text is copied unit by unit into a wstring one way and viewed in
 * place as char16_t the other way; both depend on the two types having one size, which is asserted
 * below.
 */
#include "base/windows/win32_text.h"

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <algorithm>
#include <memory>

#include "base/utf16_text.h"
#include "base/windows/command_line_words.h"

namespace {

static_assert(sizeof(wchar_t) == sizeof(char16_t));

// The most UTF-16 units handed to the console in one call (older consoles refuse large writes).
constexpr std::size_t kConsoleChunkUnits = 8192;

}  // namespace

std::wstring WideFromUtf8(std::string_view text) {
  const std::u16string units = Utf16FromUtf8(text);
  return std::wstring(units.begin(), units.end());
}

std::string Utf8FromWide(std::wstring_view text) {
  return Utf8FromSystemUtf16(
      std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

bool WriteConsoleUtf8(void* console, std::string_view text) {
  const std::wstring units = WideFromUtf8(text);
  std::wstring_view rest(units);
  while (!rest.empty()) {
    // Never reaches 0: only a chunk shorter than rest is cut back, and that one is 8192 units.
    std::size_t chunk = std::min(rest.size(), kConsoleChunkUnits);
    // A character's two halves go out together.
    if (chunk < rest.size() && IsHighSurrogate(static_cast<char16_t>(rest[chunk - 1])))
      --chunk;
    DWORD written = 0;
    // A call that succeeds but writes nothing also counts as failure, since the loop would
    // otherwise never end.
    if (!::WriteConsoleW(console, rest.data(), static_cast<DWORD>(chunk), &written, nullptr) ||
        written == 0)
      return false;
    // The console may take less than the chunk; what it left starts the next round.
    rest.remove_prefix(written);
  }
  return true;
}

std::vector<std::u16string> CommandLineWords() {
  // CommandLineToArgvW returns one block that LocalFree releases; the owner frees it even when
  // filling words throws.
  struct LocalFreer {
    void operator()(wchar_t** memory) const { ::LocalFree(memory); }
  };
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreer> list(
      ::CommandLineToArgvW(::GetCommandLineW(), &count));
  std::vector<std::u16string> words;
  for (int i = 0; list && i < count; ++i)
    words.emplace_back(reinterpret_cast<const char16_t*>(list.get()[i]));
  return words;
}
