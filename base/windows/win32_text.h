// Text between the system's UTF-16 and the program's UTF-8, on Windows. Without windows.h, for
// sources that include their own.
#pragma once

#include <string>
#include <string_view>

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);
