// Text between the program's UTF-8 and the UTF-16 of the Windows console and command line.
// Portable, so that both directions are tested on every platform.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// text as UTF-16, for a console or a file name; a byte that does not begin a well-formed UTF-8
// sequence becomes U+FFFD, so a stray byte from outside shows as a replacement mark instead of
// ending the line.
std::u16string Utf16FromUtf8(std::string_view text);

// text (an argument from the command line) as UTF-8; nullopt when it is not well-formed UTF-16
// (a surrogate without its other half), which no UTF-8 can stand for.
std::optional<std::string> Utf8FromUtf16(std::u16string_view text);

// text that the system gives (a computer's name, a device's path, a message) as UTF-8; a half
// of a surrogate pair becomes U+FFFD, as the system's own conversion makes it.
std::string Utf8FromSystemUtf16(std::u16string_view text);

// The first half of a surrogate pair: a cut after it would part a character.
bool IsHighSurrogate(char16_t unit) noexcept;

// A Windows command line's words (the program's name first) as a program's arguments: in UTF-8,
// with Windows' own way to ask for help, "/?", as "--help". When a word is not well-formed UTF-16,
// an error that says which (counting the program's name as 0).
struct ArgumentError {
  std::string message;
};
using Utf8Words = Result<std::vector<std::string>, ArgumentError>;
Utf8Words ArgumentsFromWindows(std::span<const std::u16string> words);
