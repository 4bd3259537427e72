// libFuzzer target for the reply reader: the bytes a device answers are untrusted.
#include <cstddef>
#include <cstdint>

#include "tests/support/reply_reader_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  RunReplyReaderOn({data, size});
  return 0;
}
