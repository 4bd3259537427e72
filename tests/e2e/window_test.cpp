// The window on the real HID path inside the guest: started as the program starts without
// options (hidapi and the udev watcher bound), it must find the board the kernel presents and
// follow its removal and arrival. Then the program itself, run as a user would run it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QLabel>
#include <QProcess>

#include "bridge_process.h"
#include "guest_support.h"
#include "unit1.h"

namespace {

const QString kConnected = QStringLiteral("подключен");
const QString kNotConnected = QStringLiteral("не подключен");

// The program renders its window once the board has been polled, then ends.
constexpr auto kProgramWait = std::chrono::seconds(30);
constexpr char kScreenshot[] = "/tmp/tv7r45-window.png";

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
