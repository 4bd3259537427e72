// Program entry: binds the HID platform layer, creates the main window, runs the event loop and
// releases the layer when the loop has ended.
#include <QApplication>
#include <QTimer>
#include <iostream>
#include <memory>

#include "command_line.h"
#include "emulated_hid_platform.h"
#include "hidapi_platform.h"
#include "unit1.h"

namespace {

// Long enough for the first poll ticks to have shown the board.
constexpr int kScreenshotDelayMs = 1000;

FirmwareKind ToFirmwareKind(SimulatedFirmware firmware) {
  switch (firmware) {
    case SimulatedFirmware::ApplicationOld:
      return FirmwareKind::UnmarkedApplication;
    case SimulatedFirmware::Bootloader:
      return FirmwareKind::Bootloader;
    case SimulatedFirmware::Application:
      break;
  }
  return FirmwareKind::MarkedApplication;
}

std::unique_ptr<HidPlatform> MakeHidPlatform(const CommandLine& options) {
  if (!options.simulate) return std::make_unique<HidapiPlatform>();
  auto emulated = std::make_unique<EmulatedHidPlatform>();
  emulated->add_board(ToFirmwareKind(*options.simulate));
  return emulated;
}

void ScheduleScreenshot(TMainForm& form, const std::string& file) {
  QTimer::singleShot(kScreenshotDelayMs, &form, [&form, file] {
    const bool saved = form.grab().save(QString::fromStdString(file), "PNG");
    if (saved) {
      std::cout << "tv7r45: window saved to " << file << '\n';
    } else {
      std::cerr << "tv7r45: cannot write " << file << '\n';
    }
    QApplication::exit(saved ? 0 : 1);
  });
}

}  // namespace

int main(int argc, char* argv[]) {
  const CommandLine options = ParseCommandLine(argc, argv, std::cout, std::cerr);
  if (options.exit_code) return *options.exit_code;

  // The program's own options are parsed above; Qt gets none from the command line.
  int qt_argc = 1;
  QApplication app(qt_argc, argv);

  std::unique_ptr<HidPlatform> hid = MakeHidPlatform(options);
  BindHidPlatform(*hid);

  TMainForm form;
  form.show();
  if (!options.screenshot.empty()) ScheduleScreenshot(form, options.screenshot);
  const int result = app.exec();

  ReleaseHidPlatform();
  return result;
}
