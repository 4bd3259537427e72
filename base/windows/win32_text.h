// Text between the system's UTF-16 and the program's UTF-8, on Windows: the portable conversion
// of base/utf16_text.h over wchar_t. Without windows.h, for sources that include their own.
#pragma once

#include <string>
#include <string_view>

// A stray byte becomes U+FFFD.
std::wstring WideFromUtf8(std::string_view text);
// Half of a surrogate pair becomes U+FFFD.
std::string Utf8FromWide(std::wstring_view text);

// Writes text to a console (a HANDLE that GetConsoleMode takes) as UTF-16, which it shows
// whatever its code page; false (GetLastError says why) when the console takes no more.
bool WriteConsoleUtf8(void* console, std::string_view text);
