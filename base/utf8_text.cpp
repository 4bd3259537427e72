/*
 * Decodes and encodes UTF-8 from one table, kUtf8Forms, whose rows stand in order of length, so
 * that a row's index is also its number of continuation bytes. ReadUtf8Char picks the row by the
 * lead byte, gathers the payload bits and then checks the range; AppendUtf8 picks it by the code
 * point and writes the same bits back.
 */
#include "base/utf8_text.h"

#include <array>
#include <cstdint>

namespace {

// UTF-8's forms, one a length: the lead byte's marker and the mask that holds it, and the code
// points each form carries (anything below `smallest` is an overlong form).
struct Utf8Form {
  std::uint8_t lead_mask;
  std::uint8_t lead_marker;
  std::size_t continuations;
  char32_t smallest;
  char32_t largest;
};
constexpr std::array<Utf8Form, 4> kUtf8Forms{{
    {0x80, 0x00, 0, 0x0, 0x7F},
    {0xE0, 0xC0, 1, 0x80, 0x7FF},
    {0xF0, 0xE0, 2, 0x800, 0xFFFF},
    {0xF8, 0xF0, 3, 0x10000, 0x10FFFF},
}};
constexpr std::uint8_t kContinuationMarker = 0x80;
constexpr unsigned kContinuationBits = 6;
constexpr char32_t kContinuationPayload = (1U << kContinuationBits) - 1;
constexpr char32_t kSurrogateFirst = 0xD800;
constexpr char32_t kSurrogateLast = 0xDFFF;

const Utf8Form* FormOf(std::uint8_t lead) {
  for (const Utf8Form& form : kUtf8Forms) {
    if ((lead & form.lead_mask) == form.lead_marker)
      return &form;
  }
  // Left over are the continuation bytes 0x80 to 0xBF and the bytes from 0xF8 up, which begin no
  // sequence.
  return nullptr;
}

}  // namespace

Utf8Char ReadUtf8Char(std::string_view text) noexcept {
  const auto lead = static_cast<std::uint8_t>(text.front());
  const Utf8Form* form = FormOf(lead);
  // The sequence needs one byte more than its continuations. The empty result has length 1, so a
  // caller resumes at the very next byte.
  if (!form || form->continuations >= text.size())
    return {};
  // The bits outside the mask are the lead's payload. E2 82 AC starts as 0x2, becomes 0x82 and
  // ends as U+20AC.
  char32_t point = lead & static_cast<std::uint8_t>(~form->lead_mask);
  for (std::size_t k = 1; k <= form->continuations; ++k) {
    if (!IsUtf8Continuation(text[k]))
      return {};
    point =
        (point << kContinuationBits) | (static_cast<std::uint8_t>(text[k]) & kContinuationPayload);
  }
  // Right bit patterns can still carry a wrong value: C0 80 gives 0, below the two-byte form's
  // 0x80, and F4 90 80 80 gives 0x110000. Surrogates lie inside the three-byte range, so they need
  // a test of their own.
  if (point < form->smallest || point > form->largest ||
      (point >= kSurrogateFirst && point <= kSurrogateLast))
    return {};
  return {point, form->continuations + 1, true};
}

void AppendUtf8(std::string& out, char32_t point) {
  std::size_t continuations = 0;
  while (continuations + 1 < kUtf8Forms.size() && point > kUtf8Forms[continuations].largest)
    ++continuations;
  out.push_back(static_cast<char>(kUtf8Forms[continuations].lead_marker |
                                  (point >> (kContinuationBits * continuations))));
  // Writes the remaining groups of six bits from the highest down: after the lead E2 of U+20AC,
  // shifts of 6 and 0 give 82 and AC.
  while (continuations-- > 0) {
    out.push_back(
        static_cast<char>(kContinuationMarker |
                          ((point >> (kContinuationBits * continuations)) & kContinuationPayload)));
  }
}
