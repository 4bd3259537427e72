// The window on the real HID path inside the guest: started as the program starts without
// options (hidapi and the udev watcher bound), it must find the board the kernel presents and
// follow its removal and arrival. Then the program itself, run as a user would run it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QLabel>
#include <QProcess>
#include <QProgressBar>
#include <csignal>
#include <string>
#include <thread>

#include "tests/e2e/bridge_process.h"
#include "tests/e2e/guest_support.h"
#include "tests/support/resource_use.h"
#include "ui/unit1.h"

namespace {

const QString kConnected = QStringLiteral("подключен");
const QString kNotConnected = QStringLiteral("не подключен");
const QString kBootloader = QStringLiteral("загрузчик");
// Into an upload of 3,656 reports at 2 ms each.
constexpr std::chrono::milliseconds kPullAfter{1500};

// The program renders its window once the board has been polled, then ends; a guest on software
// emulation, on a host that other work shares, may take long to start it.
constexpr auto kProgramWait = std::chrono::seconds(120);
constexpr char kScreenshot[] = "/tmp/tv7r45-window.png";

// Restarts of the bridged board while the window runs: each a removal and an arrival through the
// kernel and udev.
constexpr int kRestarts = 200;

// Growth in descriptors beyond this is a leak (one every twenty restarts exceeds it); less is the
// udev monitor's or an enumeration's, caught at the wrong moment.
constexpr std::int64_t kFdSlack = 4;

bool BoardListed(HidPlatform& hid) {
  for (const HidInterface& iface : hid.enumerate()) {
    if (iface.vendor_id == kBoardVendorId && iface.product_id == kBoardProductId)
      return true;
  }
  return false;
}

TEST(Window, StartedWithABoardPresent_ShowsItConnected_AndFollowsRemovalAndArrival) {
  ASSERT_EQ(access(kUdevControlSocket, F_OK), 0) << "no udev daemon";
  RealHidBinding binding;
  auto board = std::make_unique<BridgeProcess>(std::vector<std::string>{});
  ASSERT_TRUE(board->running());
  ASSERT_TRUE(WaitUntil([&] { return BoardListed(binding.hid()); })) << "board never listed";

  TMainForm form;
  form.show();
  const auto status = [&form] { return form.StaticText7->text(); };
  EXPECT_TRUE(WaitUntil([&] { return status() == kConnected; })) << status().toStdString();

  board.reset();  // a removal
  EXPECT_TRUE(WaitUntil([&] { return status() == kNotConnected; })) << status().toStdString();

  board = std::make_unique<BridgeProcess>(std::vector<std::string>{});
  EXPECT_TRUE(WaitUntil([&] { return status() == kConnected; })) << status().toStdString();
  form.close();
}

TEST(Window, BoardRestartedManyTimes_ConnectedAgainWithNoDescriptorLeft) {
  ASSERT_EQ(access(kUdevControlSocket, F_OK), 0) << "no udev daemon";
  RealHidBinding binding;
  BridgeProcess board({});
  ASSERT_TRUE(board.running());
  ASSERT_TRUE(WaitUntil([&] { return BoardListed(binding.hid()); })) << "board never listed";

  TMainForm form;
  form.show();
  const auto status = [&form] { return form.StaticText7->text(); };
  ASSERT_TRUE(WaitUntil([&] { return status() == kConnected; })) << status().toStdString();
  // Every identification opens the board anew, and the platform never reuses a handle value.
  const auto restart = [&] {
    const THandle before = form.hid_handle();
    board.signal(SIGHUP);
    return WaitUntil([&] {
      return status() == kConnected && form.hid_handle() != before &&
             form.hid_handle() != INVALID_HANDLE_VALUE;
    });
  };
  // Descriptors once the window has settled: after the first restart, halfway and at the end.
  const auto settle = [] { QCoreApplication::processEvents(); };
  GrowthWatch fds{kFdSlack};
  ASSERT_TRUE(restart()) << status().toStdString();
  fds.reading(SettledFdCount(settle));
  const auto start = std::chrono::steady_clock::now();
  for (int restarts = 1; restarts < kRestarts; ++restarts) {
    ASSERT_TRUE(restart()) << "restart " << restarts << ": " << status().toStdString();
    if (restarts == kRestarts / 2)
      fds.reading(SettledFdCount(settle));
  }
  // Every restart has already seen the window connected again. No status is checked after the
  // last reading: the udev daemon handles the old node and the new one apart and may deliver the
  // old one's removal after the new one's arrival, and the window drops its board on any removal.
  fds.reading(SettledFdCount(settle));
  EXPECT_FALSE(fds.grew()) << "descriptors after the first restart " << fds.warm()
                           << ", at the end " << fds.last();
  PrintFigure("window: " + std::to_string(kRestarts) + " board restarts followed in " +
              std::to_string(std::chrono::duration_cast<std::chrono::seconds>(
                                 std::chrono::steady_clock::now() - start)
                                 .count()) +
              " s; settled descriptors " + std::to_string(fds.warm()) + " -> " +
              std::to_string(fds.last()));
  form.close();
}

// An upload cut short by pulling the board: the window ends its upload cleanly, and once the
// board is back in its bootloader a second upload brings it up with the new version.
TEST(Window, RemovalMidUpload_FailsCleanly_SecondUploadComesBackAsTheNewApplication) {
  ASSERT_EQ(access(kUdevControlSocket, F_OK), 0) << "no udev daemon";
  RealHidBinding binding;
  // Slow answers, so that the upload is surely under way when the board goes.
  auto board = std::make_unique<BridgeProcess>(
      std::vector<std::string>{"--firmware", "bootloader", "--transfer-delay-us", "2000"});
  ASSERT_TRUE(board->running());
  TMainForm form;
  form.show();
  const auto status = [&form] { return form.StaticText7->text(); };
  ASSERT_TRUE(WaitUntil([&] { return status() == kBootloader; })) << status().toStdString();

  std::thread pull([&board] {
    std::this_thread::sleep_for(kPullAfter);
    board->stop();  // a removal
  });
  const auto started = std::chrono::steady_clock::now();
  form.Button3Click();
  const auto took = std::chrono::steady_clock::now() - started;
  pull.join();
  EXPECT_FALSE(form.ProgressBar1->isVisible());
  EXPECT_TRUE(WaitUntil([&] { return status() == kNotConnected; })) << status().toStdString();
  PrintFigure("window: upload ended " +
              std::to_string(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()) +
              " ms after its start, the board pulled at " + std::to_string(kPullAfter.count()) +
              " ms");

  board = std::make_unique<BridgeProcess>(std::vector<std::string>{"--firmware", "bootloader"});
  ASSERT_TRUE(WaitUntil([&] { return status() == kBootloader; })) << status().toStdString();
  form.Button3Click();
  EXPECT_TRUE(WaitUntil([&] { return status() == kConnected; })) << status().toStdString();
  EXPECT_EQ(form.StaticText8->text(), QStringLiteral("1.0.9."));
  form.close();
}

TEST(Window, ProgramOnTheRealPath_RendersItsWindow) {
  BridgeProcess board({});
  ASSERT_TRUE(board.running());
  ::unlink(kScreenshot);
  QProcess program;
  program.setProcessChannelMode(QProcess::ForwardedChannels);
  program.start(QString::fromStdString(SiblingProgram("tv7r45")),
                {QStringLiteral("--screenshot"), QString::fromLatin1(kScreenshot)});
  ASSERT_TRUE(program.waitForStarted());
  ASSERT_TRUE(
      program.waitForFinished(static_cast<int>(std::chrono::milliseconds(kProgramWait).count())));
  EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(program.exitCode(), 0);
  struct stat info {};
  ASSERT_EQ(::stat(kScreenshot, &info), 0);
  EXPECT_GT(info.st_size, 0);
}

}  // namespace
