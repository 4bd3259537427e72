#include <utility>

#include "base/utf8_text.h"
#include "cli/station_terminal.h"

namespace {

constexpr char kBackspace = '\b';
constexpr char kDelete = '\x7f';

}  // namespace

std::optional<std::string> TypeInto(std::string& line, char typed) {
  if (typed == '\r' || typed == '\n') {
    // A CR LF pair ends one line, not two: an empty line is nobody's id.
    if (line.empty())
      return std::nullopt;
    return std::exchange(line, {});
  }
  if (typed == kBackspace || typed == kDelete) {
    // A UTF-8 character goes whole.
    while (!line.empty() && IsUtf8Continuation(line.back()))
      line.pop_back();
    if (!line.empty())
      line.pop_back();
    return std::nullopt;
  }
  if (static_cast<unsigned char>(typed) < 0x20)
    return std::nullopt;
  line += typed;
  return std::nullopt;
}
