// libFuzzer target for the reading of times (--since, stored rows): whatever is read formats back
// to text that reads as the same instant, and no reading overflows (UBSan stops on one).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "base/iso_time.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto time = ParseIsoTime(text);
  if (!time)
    return 0;
  const auto again = ParseIsoTime(FormatIsoTime(*time));
  if (!again || *again != *time)
    std::abort();
  return 0;
}
