// tv7r45_uhid_bridge: presents the board emulator to the kernel as a USB HID device (/dev/uhid),
// so that programs reach it through hidraw and see its arrival and removal through udev.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>

#include <CLI/CLI.hpp>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/firmware_kind.h"
#include "sim/board_emulator.h"
#include "sim/uhid/uhid_bridge.h"

namespace {

constexpr char kUhidNode[] = "/dev/uhid";
// Keeps a wrong command line apart from a failure at run time.
constexpr int kUsageExitCode = 2;
constexpr int kFailureExitCode = 1;

constexpr char kSignalHelp[] =
    "Signals: SIGTERM or SIGINT removes the board and ends the program; SIGHUP restarts the "
    "board into the firmware it runs; SIGUSR1 restarts it into the bootloader; SIGUSR2 restarts "
    "it into the application (marked replies). Each restart is a removal and an arrival.";

// The values here are the defaults; the parser writes over those that the command line gives.
struct BridgeOptions {
  std::string firmware{OptionWord(FirmwareKind::MarkedApplication)};
  std::vector<std::size_t> broken_lines;
  // Kept as text: checked while parsing and taken apart again in ApplyFaults().
  std::vector<std::string> shorted_inputs;  // "GROUP:BIT"
  std::vector<unsigned> refused_commands;
  int unmarked_replies = 0;
  bool silent = false;
  unsigned transfer_delay_us = 0;
  unsigned restart_delay_ms = UhidBridge::kDefaultRestartDelay.count();
  BoardIdentity identity;
  bool verbose = false;
};

// "1:5" -> group 1, bit 5; false when malformed.
bool ParseInput(const std::string& text, InputGroup& group, int& bit) {
  unsigned g = 0;
  int b = -1;
  char tail = 0;
  // The %c catches anything behind the number: "1:5" fills two fields, "1:5x" three and "1:" one,
  // so only the first passes.
  if (std::sscanf(text.c_str(), "%u:%d%c", &g, &b, &tail) != 2)
    return false;
  // Checked ahead of the cast, so group never receives a value other than these two.
  if (g != static_cast<unsigned>(InputGroup::Inputs1) &&
      g != static_cast<unsigned>(InputGroup::Inputs2)) {
    return false;
  }
  group = static_cast<InputGroup>(g);
  // Written before the range is checked: "1:40" sets bit to 40 and returns false, so callers must
  // look at the result first.
  bit = b;
  return b >= 0 && b <= 31;
}

// Runs before the board is presented, so the faults already hold for the first transfer of the
// host.
void ApplyFaults(const BridgeOptions& options, BoardEmulator& board) {
  for (std::size_t line : options.broken_lines)
    board.harness().break_line(line, true);
  for (const std::string& input : options.shorted_inputs) {
    InputGroup group{};
    int bit = 0;
    if (ParseInput(input, group, bit))
      board.harness().short_input(group, bit, true);
  }
  for (unsigned cmd : options.refused_commands) {
    // The option's range of 0 to 255 lets the cast lose nothing.
    board.refuse_command(static_cast<std::uint8_t>(cmd));
  }
  board.drop_reply_marker(options.unmarked_replies);
  board.set_silent(options.silent);
}

// Signals arrive as reads of a descriptor, between two requests, never inside one.
UniqueFd BlockSignalsIntoFd() {
  sigset_t set;
  sigemptyset(&set);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGUSR1, SIGUSR2})
    sigaddset(&set, signal);
  // Blocking comes first: a signal that is not blocked takes its default action and ends the
  // program instead of waiting in the descriptor.
  if (sigprocmask(SIG_BLOCK, &set, nullptr) != 0)
    return UniqueFd{};
  return UniqueFd{signalfd(-1, &set, SFD_CLOEXEC)};
}

// Serves the board until a signal ends the program; returns the exit code.
int Serve(UhidBridge& bridge, BoardEmulator& board, int signals) {
  // Both descriptors are waited on without a time limit, and one turn of the loop handles at most
  // one kernel event and one signal.
  std::array<pollfd, 2> fds{{{bridge.fd(), POLLIN, 0}, {signals, POLLIN, 0}}};
  for (;;) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR)
        continue;
      std::perror("tv7r45_uhid_bridge: poll");
      return kFailureExitCode;
    }
    // Looked at before POLLIN, as a closed device has no request left to answer.
    if ((fds[0].revents & (POLLERR | POLLHUP)) != 0) {
      std::fprintf(stderr, "tv7r45_uhid_bridge: %s closed\n", kUhidNode);
      return kFailureExitCode;
    }
    // Requests go before signals: when both are ready, the host gets its answer before the board
    // is removed or restarted.
    if ((fds[0].revents & POLLIN) != 0 && !bridge.handle_event()) {
      std::perror("tv7r45_uhid_bridge: uhid");
      return kFailureExitCode;
    }
    if ((fds[1].revents & POLLIN) == 0)
      continue;
    signalfd_siginfo info{};
    // A signal is read as one whole record; anything else is dropped and the loop waits again.
    if (read(signals, &info, sizeof info) != static_cast<ssize_t>(sizeof info))
      continue;
    bool ok = true;
    switch (info.ssi_signo) {
      case SIGHUP:
        // The firmware running now, which an upload or an earlier signal may have changed since
        // the start. These restarts happen at once; the restart delay applies to those that a host
        // transfer sets off.
        ok = bridge.restart(board.kind());
        break;
      case SIGUSR1:
        ok = bridge.restart(FirmwareKind::Bootloader);
        break;
      case SIGUSR2:
        ok = bridge.restart(FirmwareKind::MarkedApplication);
        break;
      default:
        // SIGTERM and SIGINT end here. The code is 0 only if the kernel took the removal, or if no
        // board was present.
        return bridge.destroy() ? 0 : kFailureExitCode;
    }
    // After a failed restart the board may be gone from the host, so there is nothing left to
    // serve.
    if (!ok) {
      std::perror("tv7r45_uhid_bridge: restart");
      return kFailureExitCode;
    }
  }
}

}  // namespace

// The order matters: the faults are set and the signals blocked before the board is presented, so
// that the host never sees it without its faults and no signal ends the program without removing
// it.
int main(int argc, char** argv) {
  BridgeOptions options;
  CLI::App app{"Presents the emulated TV7R45 board to the kernel as a USB HID device through " +
                   std::string(kUhidNode) + ".",
               "tv7r45_uhid_bridge"};
  app.footer(kSignalHelp);
  app.add_option("--firmware", options.firmware,
                 "Firmware the board starts in: app (default), app-old or bootloader")
      ->check(CLI::IsMember(FirmwareOptionWords()));
  app.add_option("--break-line", options.broken_lines,
                 "Cut a wire of the loop-back harness, by index (repeatable)")
      ->check(CLI::Range(std::size_t{0}, LoopbackHarness::line_count() - 1));
  // The check runs while parsing, so a malformed input ends the program with a usage error. An
  // empty string means accepted; any other is the error text.
  app.add_option("--short-input", options.shorted_inputs,
                 "Tie an input to its active level, as GROUP:BIT, e.g. 1:0 (repeatable)")
      ->check([](const std::string& text) {
        InputGroup group{};
        int bit = 0;
        return ParseInput(text, group, bit) ? std::string{} : "expected 1:BIT or 2:BIT, BIT 0..31";
      });
  app.add_option("--refuse-command", options.refused_commands,
                 "Refuse every command report with this code (repeatable)")
      ->check(CLI::Range(0U, 255U));
  app.add_option("--unmarked-replies", options.unmarked_replies,
                 "Answer this many reads without the reply marker (marked application)")
      ->check(CLI::NonNegativeNumber);
  app.add_flag("--silent", options.silent, "Fail every transfer");
  app.add_option("--transfer-delay-us", options.transfer_delay_us,
                 "Wait this long before every answer, as a USB control transfer takes");
  app.add_option("--restart-delay-ms", options.restart_delay_ms,
                 "Wait this long after answering the last report of an upload before the board "
                 "leaves and comes back (default 100)");
  app.add_option("--vendor-id", options.identity.vendor_id, "USB vendor id (default 0x03EB)");
  app.add_option("--product-id", options.identity.product_id, "USB product id (default 0x6202)");
  app.add_option("--name", options.identity.name, "Device name");
  app.add_option("--serial", options.identity.serial, "USB serial number (default none)");
  app.add_flag("--verbose", options.verbose,
               "Tell when the board is presented and when the program ends");
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // A request for help arrives as an exception too. exit() prints the text and returns 0 for it;
    // the library's various error codes all become kUsageExitCode.
    return app.exit(e) == 0 ? 0 : kUsageExitCode;
  }

  BoardEmulator board(
      FirmwareKindOfOptionWord(options.firmware).value_or(FirmwareKind::MarkedApplication));
  ApplyFaults(options, board);

  // From here on a signal waits in the descriptor until Serve() reads it, even if it comes while
  // the board is being created.
  const UniqueFd signals = BlockSignalsIntoFd();
  if (!signals) {
    std::perror("tv7r45_uhid_bridge: signalfd");
    return kFailureExitCode;
  }
  UniqueFd uhid{open(kUhidNode, O_RDWR | O_CLOEXEC)};
  if (!uhid) {
    std::fprintf(stderr, "tv7r45_uhid_bridge: cannot open %s: %s\n", kUhidNode,
                 std::strerror(errno));
    return kFailureExitCode;
  }
  // The bridge takes over the uhid descriptor but only refers to the board. The board is declared
  // earlier and so outlives it, which the bridge's destructor needs to detach its restart
  // callback.
  UhidBridge bridge(std::move(uhid), board, options.identity);
  bridge.set_transfer_delay(std::chrono::microseconds(options.transfer_delay_us));
  bridge.set_restart_delay(std::chrono::milliseconds(options.restart_delay_ms));
  if (!bridge.create()) {
    std::perror("tv7r45_uhid_bridge: create");
    return kFailureExitCode;
  }
  if (options.verbose) {
    std::fprintf(stderr, "tv7r45_uhid_bridge: board presented (%s)\n", options.firmware.c_str());
  }
  // When this returns with a failure, the bridge's destructor still removes a board that is
  // present.
  const int result = Serve(bridge, board, signals.get());
  if (options.verbose)
    std::fprintf(stderr, "tv7r45_uhid_bridge: board removed\n");
  return result;
}
