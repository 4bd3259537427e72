// Texts that come from outside (a user's options, a board's serial number) checked where they
// enter, so that every report and record can hold them: UTF-8, no control characters, a bounded
// length.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// C0 controls, DEL and the C1 controls.
bool IsControlChar(char32_t point) noexcept;
// The characters that reorder the text around them when it is shown: the bidirectional marks,
// embeddings, overrides and isolates (U+061C, U+200E, U+200F, U+202A..U+202E, U+2066..U+2069).
bool IsBidiControl(char32_t point) noexcept;

// The longest texts a user may give, in bytes.
inline constexpr std::size_t kDutIdMaxBytes = 64;

// Why text cannot be taken, naming the first offending byte and its position counted from 1
// ("byte 0xFF at 3 is not UTF-8", "byte 0x1B at 1 is a control character", "it is 65 bytes
// long; at most 64"); nullopt when it is UTF-8 without control characters and at most max_bytes
// long.
std::optional<std::string> TextProblem(std::string_view text, std::size_t max_bytes);

// Why text holds a character that reorders what is shown around it ("character U+202E at 4
// reorders the text around it"), so that a label could read other than it is; nullopt when none.
// Bytes that are not UTF-8 are TextProblem's to name.
std::optional<std::string> BidiControlProblem(std::string_view text);
