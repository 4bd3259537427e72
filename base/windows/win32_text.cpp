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

#include <memory>

#include "base/windows/command_line_words.h"

std::wstring WideFromUtf8(std::string_view text) {
  if (text.empty())
    return {};
  const int size =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(size), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty())
    return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                                         nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), size,
                        nullptr, nullptr);
  return narrow;
}

std::vector<std::u16string> CommandLineWords() {
  struct LocalFreer {
    void operator()(wchar_t** memory) const { ::LocalFree(memory); }
  };
  int count = 0;
  const std::unique_ptr<wchar_t*, LocalFreer> list(
      ::CommandLineToArgvW(::GetCommandLineW(), &count));
  static_assert(sizeof(wchar_t) == sizeof(char16_t));
  std::vector<std::u16string> words;
  for (int i = 0; list && i < count; ++i)
    words.emplace_back(reinterpret_cast<const char16_t*>(list.get()[i]));
  return words;
}
