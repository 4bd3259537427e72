/*
 * Runs one round of questions to the board, each a command followed by its reply, and decodes the
 * state byte. Replies are read with the device record's dev_code, so the board must be identified
 * first. A question that fails leaves its field of PollReadings empty, and the round goes on with
 * the next one.
 */
#include "board/poll.h"

namespace {

// The state bits live in byte 0 of the state word.
constexpr std::uint32_t kStateByteMask = 0xFF;

// Send, then read only when the command was accepted; the image counts only when read whole.
bool ReadWord(THandle handle, const TDevCommand& command, std::uint16_t code,
              std::uint32_t& value) {
  return SendCommand(handle, command) && ReadReplyWord(handle, value, code);
}

}  // namespace

PollReadings ExchangeApplication(THandle handle, TDeviceInfo& dev, const PollReceivers& receivers) {
  PollReadings read;
  TDevCommand command{};

  command.cmd = CMD_GET_VERSION;
  // The result is not checked: unlike in ReadWord, the reply is read even after a refused command.
  SendCommand(handle, command);
  if (ReadReplyWord(handle, dev.fw_version, dev.dev_code))
    read.version = dev.fw_version;

  // The members are references, so writing to into fills the result that is returned.
  struct PortRead {
    std::uint32_t port;
    const std::function<void(std::uint32_t)>& show;
    std::optional<std::uint32_t>& into;
  };
  for (const PortRead& port : {PortRead{PORT_OUTPUTS, receivers.outputs, read.outputs},
                               PortRead{PORT_INPUTS1, receivers.inputs1, read.inputs1},
                               PortRead{PORT_INPUTS2, receivers.inputs2, read.inputs2}}) {
    command.cmd = CMD_PORT_READ;
    command.arg1 = port.port;
    std::uint32_t image = 0;
    if (ReadWord(handle, command, dev.dev_code, image)) {
      port.into = image;
      // A receiver may be left unset; calling an empty std::function would throw.
      if (port.show)
        port.show(image);
    }
  }

  // arg1 stays PORT_INPUTS2 from the last port read.
  command.cmd = CMD_GET_STATE;
  std::uint32_t state = 0;
  if (ReadWord(handle, command, dev.dev_code, state)) {
    // The result keeps the whole word, while the receiver gets only its low byte: 0x1234 is passed
    // on as 0x34.
    read.state = state;
    if (receivers.state)
      receivers.state(static_cast<std::uint8_t>(state & kStateByteMask));
  }
  return read;
}

PollReadings ExchangeBootloader(THandle handle, TDeviceInfo& dev) {
  PollReadings read;
  TDevCommand command{};
  command.cmd = CMD_GET_VERSION;
  SendCommand(handle, command);
  if (ReadReplyWord(handle, dev.boot_version, dev.dev_code))
    read.version = dev.boot_version;
  // The application's version goes to fw_version, the same field that ExchangeApplication fills;
  // the bootloader's own has a separate one.
  command.cmd = CMD_GET_APP_VERSION;
  SendCommand(handle, command);
  if (ReadReplyWord(handle, dev.fw_version, dev.dev_code))
    read.app_version = dev.fw_version;
  return read;
}

BoardState DecodeBoardState(std::uint8_t state) {
  // Each flag is tested on its own, so several can be true at once.
  return {(state & STATE_OUTPUT_CONTROL) != 0, (state & STATE_INPUT_CONTROL) != 0,
          (state & STATE_LOGIC_OFF) != 0};
}
