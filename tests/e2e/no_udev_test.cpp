// The watcher where no udev daemon runs: it listens to the kernel's own events instead, and the
// window's identification and the command line's watch still follow the board. Runs last in the
// guest: it stops the daemon.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

#include "board/identification.h"
#include "device/watcher/usb_detect.h"
#include "tests/e2e/bridge_process.h"
#include "tests/e2e/guest_support.h"
#include "tests/support/run_program.h"

namespace {

using namespace std::chrono_literals;

class NoUdevDaemon : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The daemon ends; its control socket must go with it, or the watcher would wait for events
    // that nobody sends.
    std::system("udevadm control --exit");
    for (int i = 0; i < 100 && access(kUdevControlSocket, F_OK) == 0; ++i)
      std::this_thread::sleep_for(50ms);
    ::unlink(kUdevControlSocket);
  }
};

TEST_F(NoUdevDaemon, KernelEvents_ArrivalRemovalAndIdentificationFollow) {
  ASSERT_NE(access(kUdevControlSocket, F_OK), 0);
  ResetDeviceRecords();
  RealHidBinding binding;
  TUSBDetector detector(GUID_DEVINTERFACE_HID);
  ASSERT_TRUE(detector.registered());
  THandle handle = INVALID_HANDLE_VALUE;
  std::vector<TDeviceOperation> operations;
  detector.SetOnChange([&](QObject*, TDeviceOperation operation) {
    operations.push_back(operation);
    IdentifyBoard(handle, operation);
  });

  auto board = std::make_unique<BridgeProcess>(std::vector<std::string>{});
  ASSERT_TRUE(board->running());
  EXPECT_TRUE(WaitUntil([&] { return app_dev.connected; })) << "no arrival from the kernel";
  EXPECT_EQ(operations.front(), doInsert);
  board.reset();
  EXPECT_TRUE(WaitUntil([&] { return !app_dev.connected; })) << "no removal from the kernel";
  EXPECT_EQ(operations.back(), doRemove);
  CloseDevice(handle);
}

TEST_F(NoUdevDaemon, CommandLineWatch_HearsTheKernel) {
  std::unique_ptr<BridgeProcess> board;
  std::thread plug([&board] {
    std::this_thread::sleep_for(1s);
    board = std::make_unique<BridgeProcess>(std::vector<std::string>{});
  });
  const SignalWhen stop{"identified  /dev/hidraw", SIGINT};
  const ProgramRun run =
      RunProgram(SiblingProgram("tv7r45-cli"), {"--no-history", "watch"}, &stop, 30s);
  plug.join();
  EXPECT_EQ(run.exit_code, 0) << run.err;
  EXPECT_NE(run.out.find("  arrival"), std::string::npos) << run.out;
  EXPECT_NE(run.out.find("application"), std::string::npos) << run.out;
}

}  // namespace
