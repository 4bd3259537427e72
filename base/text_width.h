// How much room a text takes on a terminal: one column a character (a code point), however many
// bytes it is; what the station's table and the listings' columns are measured and cut by.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The columns text takes.
std::size_t TextWidth(std::string_view text) noexcept;

// text cut to at most `width` columns, never inside a character.
std::string FitText(std::string_view text, std::size_t width);
