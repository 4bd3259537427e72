// Program entry: binds the HID platform layer (and the device notifications that go with it),
// creates the main window, runs the event loop and releases the layer when the loop has ended.
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/close_signals.h"
#include "app/command_line.h"
#include "app/program_text.h"
#include "cli/board_traffic.h"
#include "device/system_devices.h"
#include "device/watcher/system_notifier.h"
#include "device/watcher/usb_detect.h"
#include "sim/emulated_hid_platform.h"
#include "sim/qt/emulated_notifier.h"
#include "sim/qt/emulator_window.h"
#include "ui/unit1.h"

namespace {

// Long enough for the first poll ticks to have shown the board.
constexpr int kScreenshotDelayMs = 1000;

// What the program talks to: real devices, the emulated board, or boards from a trace.
struct Platform {
  std::unique_ptr<HidPlatform> hid;
  std::unique_ptr<DeviceNotifier> notifier;
  EmulatedHidPlatform* emulated = nullptr;  // with the emulated board: the platform above
  EmulatedHidPlatform::DeviceId board = 0;
  std::unique_ptr<TracedHidPlatform> traced = nullptr;  // with --trace: wraps hid
  HidPlatform& bound() { return traced ? *traced : *hid; }
};

// The boards of a replayed trace stay present: their arrivals and removals are not replayed.
class SilentNotifier final : public DeviceNotifier {
 public:
  std::unique_ptr<DeviceNotification> register_notification(const TGUID&, Callback) override {
    return std::make_unique<DeviceNotification>();
  }
};

// The trace's and the replay's notices go to standard error, each line its own.
void SayTraffic(const std::string& text) {
  std::string lines;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    lines += "tv7r45: " + text.substr(at, end - at) + "\n";
    at = end + 1;
  }
  WriteProgramText(ProgramStream::Error, lines);
}

Result<Platform, std::string> MakePlatform(const CommandLine& options) {
  Platform platform;
  if (!options.replay.file.empty()) {
    auto replay = StartReplay(options.replay, SayTraffic);
    if (!replay)
      return replay.error();
    platform = {std::move(replay.value()), std::make_unique<SilentNotifier>()};
  } else if (!options.simulate) {
    platform = {MakeSystemHidPlatform(true), MakeSystemNotifier()};
  } else {
    auto emulated = std::make_unique<EmulatedHidPlatform>();
    const EmulatedHidPlatform::DeviceId board = emulated->add_board(*options.simulate);
    auto notifier = std::make_unique<EmulatedNotifier>(*emulated);
    EmulatedHidPlatform* raw = emulated.get();
    platform = {std::move(emulated), std::move(notifier), raw, board};
  }
  if (!options.trace.file.empty()) {
    auto traced =
        StartTrace(*platform.hid, options.trace, options.replay.file, "tv7r45", SayTraffic);
    if (!traced)
      return traced.error();
    platform.traced = std::move(traced.value());
  }
  return platform;
}

// What the application does with an exception that escapes an event handler: tell the user.
void ReportException(std::exception_ptr error) {
  QString text = QStringLiteral("Unknown error");
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    text = QString::fromLocal8Bit(e.what());
  } catch (...) {
  }
  QMessageBox::critical(nullptr, QApplication::applicationDisplayName(), text);
}

void ScheduleScreenshot(TMainForm& form, const std::string& file) {
  QTimer::singleShot(kScreenshotDelayMs, &form, [&form, file] {
    const bool saved = form.grab().save(QString::fromStdString(file), "PNG");
    if (saved) {
      WriteProgramText(ProgramStream::Output, "tv7r45: window saved to " + file + "\n");
    } else {
      WriteProgramText(ProgramStream::Error, "tv7r45: cannot write " + file + "\n");
    }
    QApplication::exit(saved ? 0 : 1);
  });
}

}  // namespace

int main(int argc, char* argv[]) {
  const Utf8Words arguments = ProgramArguments(argc, argv);
  if (!arguments) {
    WriteProgramText(ProgramStream::Error, "tv7r45: " + arguments.error().message + "\n");
    return kUsageExitCode;
  }
  std::vector<const char*> words;
  for (const std::string& word : arguments.value())
    words.push_back(word.c_str());
  std::ostringstream out;
  std::ostringstream err;
  const CommandLine options =
      ParseCommandLine(static_cast<int>(words.size()), words.data(), out, err);
  WriteProgramText(ProgramStream::Output, out.str());
  WriteProgramText(ProgramStream::Error, err.str());
  if (options.exit_code)
    return *options.exit_code;

  // The program's own options are parsed above; Qt gets none from the command line.
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  SetApplicationExceptionHandler(ReportException);

  Result<Platform, std::string> made = MakePlatform(options);
  if (!made) {
    WriteProgramText(ProgramStream::Error, "tv7r45: " + made.error() + "\n");
    return kUsageExitCode;
  }
  Platform& platform = made.value();
  BindHidPlatform(platform.bound());
  BindDeviceNotifier(*platform.notifier);

  // The window outlives the loop: when it goes, at the end, its history lets the records still
  // queued finish, with the window already off the screen.
  TMainForm form(nullptr, options.device,
                 {!options.no_history, options.history,
                  options.simulate.has_value() || !options.replay.file.empty()});
  const CloseOnSignals close_on_signals(form, [&form] { form.WaitForRecords(); });
  form.show();
  // The emulated board's bench: beside the main window, which alone keeps the program running.
  std::unique_ptr<EmulatorWindow> emulator;
  if (platform.emulated != nullptr) {
    emulator = std::make_unique<EmulatorWindow>(*platform.emulated, platform.board);
    emulator->place_beside(form);
    emulator->show();
  }
  if (!options.screenshot.empty())
    ScheduleScreenshot(form, options.screenshot);
  const int result = app.exec();

  ReleaseDeviceNotifier();
  ReleaseHidPlatform();
  return result;
}
