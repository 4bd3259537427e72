// libFuzzer target for the trace reader: traces and captures come from the field. Whatever the
// bytes, the reader answers boards or a message, and the boards it answers replay.
#include <cstddef>
#include <cstdint>

#include "sim/replay_hid_platform.h"
#include "sim/trace_reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto boards = ReadTrace({data, size});
  if (!boards)
    return 0;
  for (const ReplayMode mode : {ReplayMode::Strict, ReplayMode::ByCommand}) {
    ReplayHidPlatform replay(boards.value(), mode, nullptr);
    for (const HidInterface& board : replay.enumerate()) {
      const THandle handle = replay.open(board.path);
      FeatureReport report{0, kCommandMarker, CMD_IDENTIFY};
      (void)replay.set_feature(handle, report);
      (void)replay.get_feature(handle, report);
      replay.close(handle);
    }
  }
  return 0;
}
