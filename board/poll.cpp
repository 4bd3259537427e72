#include "poll.h"

namespace {

// Send, then read only when the command was accepted; the image counts only when read whole.
bool ReadWord(THandle handle, const TDevCommand& command, std::uint16_t code,
              std::uint32_t& value) {
  return SendCommand(handle, command) && ReadReplyWord(handle, value, code);
}

}  // namespace

void ExchangeApplication(THandle handle, TDeviceInfo& dev, const PollReceivers& receivers) {
  TDevCommand command{};

  command.cmd = CMD_GET_VERSION;
  SendCommand(handle, command);
  ReadReplyWord(handle, dev.fw_version, dev.dev_code);

  struct PortRead {
    std::uint32_t port;
    const std::function<void(std::uint32_t)>& show;
  };
  for (const PortRead& read :
       {PortRead{PORT_OUTPUTS, receivers.outputs}, PortRead{PORT_INPUTS1, receivers.inputs1},
        PortRead{PORT_INPUTS2, receivers.inputs2}}) {
    command.cmd = CMD_PORT_READ;
    command.arg1 = read.port;
    std::uint32_t image = 0;
    if (ReadWord(handle, command, dev.dev_code, image))
      read.show(image);
  }

  // arg1 stays PORT_INPUTS2 from the last port read.
  command.cmd = CMD_GET_STATE;
  std::uint32_t state = 0;
  if (ReadWord(handle, command, dev.dev_code, state)) {
    receivers.state(static_cast<std::uint8_t>(state & 0xFF));
  }
}

void ExchangeBootloader(THandle handle, TDeviceInfo& dev) {
  TDevCommand command{};
  command.cmd = CMD_GET_VERSION;
  SendCommand(handle, command);
  ReadReplyWord(handle, dev.boot_version, dev.dev_code);
  command.cmd = CMD_GET_APP_VERSION;
  SendCommand(handle, command);
  ReadReplyWord(handle, dev.fw_version, dev.dev_code);
}

BoardState DecodeBoardState(std::uint8_t state) {
  return {(state & STATE_OUTPUT_CONTROL) != 0, (state & STATE_INPUT_CONTROL) != 0,
          (state & STATE_LOGIC_OFF) != 0};
}

std::string VersionText(std::uint32_t version) {
  std::string text;
  for (int shift : {16, 8, 0}) {
    text += std::to_string((version >> shift) & 0xFF);
    text += '.';
  }
  return text;
}
