// Every command the window sends, under every fault the board can show, in every state of the
// window: no crash, no hang (each exchange ends within its own read budget), no handle left
// open, the window shows what it should, and the board is usable again once the fault is gone.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "resources/firmware_image.h"
#include "sim/emulated_hid_platform.h"
#include "tests/support/emulated_window_setup.h"
#include "ui/design.h"
#include "ui/tag.h"
#include "ui/unit1.h"

namespace {

using Clock = std::chrono::steady_clock;

// A real full-speed control transfer takes about 1 ms; a tenth keeps the whole-image uploads of
// the matrix short while the exchange times keep their proportions.
constexpr std::chrono::microseconds kTransferDelay{100};
// More than the plan's ticks, so that a run with no fault ends by itself.
constexpr int kSelfTestTicks = 130;
// Reads without the marker: far past the budget of any exchange in one handler.
constexpr int kUnmarkedReads = 10'000;

enum class Fault { Refused, NoMarker, Silent, RemovedInExchange, RemovedInUpload };
constexpr std::array kFaults{Fault::Refused, Fault::NoMarker, Fault::Silent,
                             Fault::RemovedInExchange, Fault::RemovedInUpload};
const char* FaultName(Fault fault) {
  switch (fault) {
    case Fault::Refused:
      return "command refused";
    case Fault::NoMarker:
      return "replies without the marker";
    case Fault::Silent:
      return "board silent";
    case Fault::RemovedInExchange:
      return "removed in the exchange";
    case Fault::RemovedInUpload:
      return "removed in the upload";
  }
  return "";
}

enum class WindowState {
  Arrival,
  Poll,
  BootloaderPoll,
  ManualCommand,
  ModeSwitch,
  SelfTest,
  Upload
};
constexpr std::array kStates{WindowState::Arrival,        WindowState::Poll,
                             WindowState::BootloaderPoll, WindowState::ManualCommand,
                             WindowState::ModeSwitch,     WindowState::SelfTest,
                             WindowState::Upload};
const char* StateName(WindowState state) {
  switch (state) {
    case WindowState::Arrival:
      return "arrival";
    case WindowState::Poll:
      return "poll";
    case WindowState::BootloaderPoll:
      return "poll (bootloader)";
    case WindowState::ManualCommand:
      return "manual command";
    case WindowState::ModeSwitch:
      return "mode switch";
    case WindowState::SelfTest:
      return "self-test";
    case WindowState::Upload:
      return "upload";
  }
  return "";
}

bool InBootloader(WindowState state) {
  return state == WindowState::BootloaderPoll || state == WindowState::Upload;
}

// Commands whose exchange reads a reply.
bool HasReply(std::uint8_t cmd) {
  return cmd == CMD_IDENTIFY || cmd == CMD_GET_VERSION || cmd == CMD_GET_APP_VERSION ||
         cmd == CMD_PORT_READ || cmd == CMD_GET_STATE;
}

// In front of the emulated platform: sets the fault going at the first command report with the
// given code (or before a given data report of an upload), and times every exchange.
class FaultTrigger final : public HidPlatform {
 public:
  FaultTrigger(EmulatedHidPlatform& hid, EmulatedHidPlatform::DeviceId board)
      : hid_(hid), id_(board) {}

  void arm(Fault fault, std::uint8_t cmd, std::uint32_t data_report) {
    fault_ = fault;
    cmd_ = cmd;
    fire_at_data_ = data_report;
  }
  bool fired() const { return fired_; }
  void forget_commands() { commands_.clear(); }
  const std::set<std::uint8_t>& commands_seen() const { return commands_; }

  // One command and the reads that follow it, up to the next report sent or the end of the
  // handler.
  struct Exchange {
    Clock::duration time{};
    int reads = 0;
  };
  // Ends the exchange under way, if any, and returns the longest since the last call.
  Exchange take_longest_exchange() {
    end_exchange();
    return std::exchange(longest_, {});
  }

  std::vector<HidInterface> enumerate() override { return hid_.enumerate(); }
  THandle open(const std::string& path) override { return hid_.open(path); }
  OpenResult open_locked(const std::string& path) override { return hid_.open_locked(path); }
  void close(THandle handle) override { hid_.close(handle); }
  int get_feature(THandle handle, std::span<std::uint8_t, kFeatureReportSize> report) override {
    const int received = hid_.get_feature(handle, report);
    if (exchange_start_) {
      ++reads_;
      last_transfer_end_ = Clock::now();
    }
    return received;
  }
  bool set_feature(THandle handle,
                   std::span<const std::uint8_t, kFeatureReportSize> report) override {
    end_exchange();
    BoardEmulator& board = hid_.board(id_);
    const bool data = board.upload_in_progress();
    const bool command = !data && report[kMarkerOffset] == kCommandMarker;
    if (command) {
      commands_.insert(report[kCmdOffset]);
      exchange_start_ = Clock::now();
    }
    const bool accepted = forward(handle, report, board, data, command);
    last_transfer_end_ = Clock::now();
    return accepted;
  }

 private:
  void end_exchange() {
    if (!exchange_start_)
      return;
    const Exchange done{last_transfer_end_ - *exchange_start_, reads_};
    if (done.time > longest_.time)
      longest_ = done;
    // Every exchange ends within the reads that its budget allows.
    EXPECT_LE(reads_, kMarkedMissBudget + 1);
    exchange_start_.reset();
    reads_ = 0;
  }

  bool forward(THandle handle, std::span<const std::uint8_t, kFeatureReportSize> report,
               BoardEmulator& board, bool data, bool command) {
    if (!fault_ || fired_)
      return hid_.set_feature(handle, report);
    if (*fault_ == Fault::RemovedInUpload) {
      if (data && ++data_reports_ == fire_at_data_) {
        fired_ = true;
        hid_.unplug(id_);
      }
      return hid_.set_feature(handle, report);
    }
    if (!command || report[kCmdOffset] != cmd_)
      return hid_.set_feature(handle, report);
    fired_ = true;
    switch (*fault_) {
      case Fault::Refused:
        board.refuse_command(cmd_);
        break;
      case Fault::NoMarker:
        board.drop_reply_marker(kUnmarkedReads);
        break;
      case Fault::Silent:
        board.set_silent(true);
        break;
      case Fault::RemovedInExchange: {
        // The command gets through; the board goes before its reply is read.
        const bool accepted = hid_.set_feature(handle, report);
        hid_.unplug(id_);
        return accepted;
      }
      case Fault::RemovedInUpload:
        break;
    }
    return hid_.set_feature(handle, report);
  }

  EmulatedHidPlatform& hid_;
  EmulatedHidPlatform::DeviceId id_;
  std::optional<Fault> fault_;
  std::uint8_t cmd_ = 0;
  std::uint32_t fire_at_data_ = 0;
  std::uint32_t data_reports_ = 0;
  bool fired_ = false;
  std::set<std::uint8_t> commands_;
  std::optional<Clock::time_point> exchange_start_;
  Clock::time_point last_transfer_end_{};
  int reads_ = 0;
  Exchange longest_;
};

struct CellResult {
  std::set<std::uint8_t> commands;  // what the state sent
  bool fired = false;
  FaultTrigger::Exchange longest_exchange;
};

// One window with one board (and a decoy) in the given state, the fault armed, the state's
// handlers run through the event loop; then the checks.
class Cell {
  static constexpr EmulatedHidPlatform::DeviceId kBoardId = 0;  // the first device added

 public:
  explicit Cell(WindowState state) : state_(state) {
    hid_.set_transfer_delay(kTransferDelay);
    board_ = hid_.add_board(
        InBootloader(state) ? FirmwareKind::Bootloader : FirmwareKind::MarkedApplication,
        state != WindowState::Arrival);
    mouse_ = hid_.add_decoy(0x046D, 0xC31C, false);
    form_ = std::make_unique<TMainForm>();
    form_->Timer1->stop();  // the cell runs every handler itself
    if (state == WindowState::SelfTest || state == WindowState::ManualCommand) {
      form_->Timer1Timer();
      form_->Button1Click();  // to test mode
      form_->Timer1Timer();
    }
  }
  Cell(const Cell&) = delete;
  Cell& operator=(const Cell&) = delete;

  BoardEmulator& board() { return hid_.board(board_); }

  // cmd: the command at which the fault starts; data_report: for a removal in the upload, the
  // data report (from 1) before which the board goes.
  CellResult run(std::optional<Fault> fault, std::uint8_t cmd, std::uint32_t data_report = 0) {
    trigger_.forget_commands();
    if (fault)
      trigger_.arm(*fault, cmd, data_report);
    CellResult result;
    const auto timed = [&](auto&& handler) {
      handler();
      const FaultTrigger::Exchange longest = trigger_.take_longest_exchange();
      if (longest.time > result.longest_exchange.time)
        result.longest_exchange = longest;
      deliver();
    };
    switch (state_) {
      case WindowState::Arrival:
        timed([&] {
          hid_.plug(board_);
          deliver();
        });
        break;
      case WindowState::Poll:
      case WindowState::BootloaderPoll:
        timed([&] { form_->Timer1Timer(); });
        break;
      case WindowState::ManualCommand: {
        QCheckBox* box = form_->findChild<QCheckBox*>("CheckBox16");
        timed([&] { box->setChecked(true); });
        timed([&] { box->setChecked(false); });
        break;
      }
      case WindowState::ModeSwitch:
        timed([&] { form_->Button1Click(); });
        break;
      case WindowState::SelfTest:
        form_->RadioButton1->setChecked(true);
        form_->CheckBox1->setChecked(false);
        timed([&] { form_->Button2Click(); });
        form_->Timer2->stop();  // ticked by hand below
        for (int tick = 0; tick < kSelfTestTicks && Tag(form_->Button2) != 0; ++tick)
          timed([&] { form_->Timer2Timer(); });
        if (Tag(form_->Button2) != 0)
          form_->Button2Click();  // a fault that never ends the run: the user stops it
        form_->Timer1->stop();
        form_->Timer2->stop();
        break;
      case WindowState::Upload:
        timed([&] { form_->Button3Click(); });
        break;
    }
    result.commands = trigger_.commands_seen();
    result.fired = trigger_.fired();
    return result;
  }

  // The status text after a poll.
  QString shown() {
    form_->Timer1Timer();
    return form_->StaticText7->text();
  }
  // What the window shows of the board in the firmware it now runs.
  const QString& board_status() {
    return board().kind() == FirmwareKind::Bootloader ? design::kStatusBootloader
                                                      : design::kStatusConnected;
  }
  int open_handles() const { return hid_.open_handle_count(); }
  bool bar_visible() const { return form_->ProgressBar1->isVisibleTo(form_.get()); }
  bool cursor_restored() const { return QApplication::overrideCursor() == nullptr; }

  // The fault gone and the board back: an arrival identifies it again. A board that was
  // removed lost its power: it starts afresh in the firmware it had (the bootloader, when it was
  // taking an image).
  void mend(bool removed) {
    board().clear_faults();
    if (removed) {
      board().restart(board().kind());
      hid_.plug(board_);
    } else {
      hid_.plug(mouse_);
    }
    deliver();
  }
  void upload_again() {
    form_->Button3Click();
    deliver();  // the restart into the new application
  }

 private:
  static void deliver() { QCoreApplication::processEvents(); }

  WindowState state_;
  EmulatedWindowSetUp setup_;
  EmulatedHidPlatform& hid_ = setup_.hid;
  EmulatedHidPlatform::DeviceId board_ = -1;
  EmulatedHidPlatform::DeviceId mouse_ = -1;
  FaultTrigger trigger_{hid_, kBoardId};
  ScopedHidBinding binding_{trigger_};  // in place of the set-up's: the trigger sees every transfer
  std::unique_ptr<TMainForm> form_;
};

bool Applies(WindowState state, Fault fault, std::uint8_t cmd) {
  if (fault == Fault::RemovedInUpload)
    return state == WindowState::Upload;
  if (fault == Fault::NoMarker)
    return !InBootloader(state) && HasReply(cmd);  // only the marked firmware has a marker
  return true;
}

TEST(FaultMatrixSoak, EveryCommandEveryFaultEveryState_RecoversCleanly) {
  struct Worst {
    Clock::duration time{};
    int reads = 0;
    std::string where;
    int cells = 0;
  };
  std::map<Fault, Worst> worst;
  int cells = 0;
  const auto image_reports = static_cast<std::uint32_t>(
      (EmbeddedImageStream().size() + kReportDataSize - 1) / kReportDataSize);
  for (WindowState state : kStates) {
    std::set<std::uint8_t> commands;
    {
      Cell clean(state);
      commands = clean.run(std::nullopt, 0).commands;
    }
    for (Fault fault : kFaults) {
      // A removal in the upload concerns the image's data, not one command: before its first,
      // middle and last report.
      std::vector<std::pair<std::uint8_t, std::uint32_t>> targets;
      if (fault == Fault::RemovedInUpload) {
        for (std::uint32_t at : {1U, image_reports / 2, image_reports})
          targets.emplace_back(CMD_BEGIN_UPDATE, at);
      } else {
        for (std::uint8_t cmd : commands)
          targets.emplace_back(cmd, 0);
      }
      for (const auto& [cmd, data_report] : targets) {
        if (!Applies(state, fault, cmd))
          continue;
        const std::string where =
            std::string(StateName(state)) + ", command " + std::to_string(cmd) +
            (data_report > 0 ? ", data report " + std::to_string(data_report) : std::string());
        SCOPED_TRACE(where + ": " + FaultName(fault));
        ++cells;
        Cell cell(state);
        const CellResult result = cell.run(fault, cmd, data_report);
        ASSERT_TRUE(result.fired);

        const bool removed = fault == Fault::RemovedInExchange || fault == Fault::RemovedInUpload;
        // Also the identification after the restart that ends an upload.
        const bool identification_failed = cmd == CMD_IDENTIFY;
        if (removed || identification_failed) {
          EXPECT_EQ(cell.shown(), design::kStatusNotConnected);
          EXPECT_EQ(cell.open_handles(), 0);
        } else {
          // A fault in one exchange does not end the connection: only an arrival or removal does.
          EXPECT_EQ(cell.shown(), cell.board_status());
          EXPECT_EQ(cell.open_handles(), 1);
        }
        EXPECT_FALSE(cell.bar_visible());
        EXPECT_TRUE(cell.cursor_restored());

        cell.mend(removed);
        EXPECT_EQ(cell.shown(), cell.board_status());
        EXPECT_EQ(cell.open_handles(), 1);
        if (cell.board().kind() == FirmwareKind::Bootloader && state == WindowState::Upload) {
          cell.upload_again();
          EXPECT_EQ(cell.board().received_image().size(), EmbeddedImageStream().size());
          EXPECT_EQ(cell.shown(), design::kStatusConnected);
          EXPECT_EQ(cell.open_handles(), 1);
        }

        Worst& w = worst[fault];
        ++w.cells;
        if (result.longest_exchange.time > w.time) {
          w.time = result.longest_exchange.time;
          w.reads = result.longest_exchange.reads;
          w.where = where;
        }
      }
    }
  }
  std::printf("soak figures: fault matrix of %d cells (%zu window states), %lld us a transfer\n",
              cells, kStates.size(), static_cast<long long>(kTransferDelay.count()));
  for (const auto& [fault, w] : worst) {
    std::printf("  %-28s %3d cells, longest exchange %6.2f ms (%d reads, budget %d) in %s\n",
                FaultName(fault), w.cells,
                std::chrono::duration<double, std::milli>(w.time).count(), w.reads,
                kMarkedMissBudget + 1, w.where.c_str());
  }
}

}  // namespace
