// The Windows HID layer, its lock files and its device notifications, run on the system's own
// devices (under Wine: a keyboard and a mouse of Wine's, never a board).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "device/windows/lock_file.h"
#include "device/windows/win_device_notifier.h"
#include "device/windows/win_event_source.h"
#include "device/windows/win_hid_platform.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The folder is deleted but not made again, so each test starts without leftover lock files and
// the lock code has to cope with a folder that does not exist yet.
fs::path ScratchFolder(const char* name) {
  const fs::path folder = fs::path(::testing::TempDir()) / name;
  fs::remove_all(folder);
  return folder;
}

// Wine's HID devices come up a moment after its first start.
std::vector<HidInterface> PresentInterfaces(WinHidPlatform& hid) {
  // Asks every 100 ms until something is listed or 5 s have passed. On a timeout the list comes
  // back empty, and the caller decides what that means.
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  std::vector<HidInterface> found = hid.enumerate();
  while (found.empty() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(100ms);
    found = hid.enumerate();
  }
  return found;
}

TEST(WinHidPlatform, SystemDevices_ListedWithPathsAndIds_NoBoardAmongThem) {
  WinHidPlatform hid(ScratchFolder("locks_list"));
  const std::vector<HidInterface> found = PresentInterfaces(hid);
  // A system without HID devices says nothing about the listing code, so the test is skipped
  // rather than failed.
  if (found.empty())
    GTEST_SKIP() << "the system lists no HID interface";
  for (const HidInterface& iface : found) {
    EXPECT_TRUE(iface.path.starts_with(R"(\\?\)")) << iface.path;
    EXPECT_FALSE(iface.vendor_id == kBoardVendorId && iface.product_id == kBoardProductId)
        << iface.path;
  }
}

TEST(WinHidPlatform, AbsentPath_NotFound_AndNoLockLeftBehind) {
  WinHidPlatform hid(ScratchFolder("locks_absent"));
  const std::string path =
      R"(\\?\hid#vid_03eb&pid_6202#absent#{4d1e55b2-f16f-11cf-88cb-001111000030})";
  // The second attempt is the check for a leftover lock: if the first open kept its lock after
  // failing, this one would report Busy instead of NotFound.
  for (int attempt = 0; attempt < 2; ++attempt) {
    const OpenResult opened = hid.open_locked(path);
    EXPECT_EQ(opened.handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(opened.error, OpenError::NotFound) << "attempt " << attempt;
  }
  EXPECT_EQ(hid.open(path), INVALID_HANDLE_VALUE);
}

TEST(WinHidPlatform, UnknownHandle_TransfersFail_CloseDoesNothing) {
  // Nothing was opened through this instance, so 7 is a handle it never gave out. The two
  // transfers report failure differently: set_feature with false, get_feature with -1.
  WinHidPlatform hid;
  FeatureReport report{};
  EXPECT_FALSE(hid.set_feature(7, report));
  EXPECT_EQ(hid.get_feature(7, report), -1);
  EXPECT_FALSE(hid.set_feature(INVALID_HANDLE_VALUE, report));
  hid.close(7);
}

TEST(BoardLockFile, SecondTaker_Busy_NamesThisProgram_FreeOnceLetGo) {
  const fs::path folder = ScratchFolder("locks_busy");
  const std::string path =
      R"(\\?\HID#VID_03EB&PID_6202#7&1&0#{4d1e55b2-f16f-11cf-88cb-001111000030})";
  {
    // The lock lasts as long as this object, so the inner block sets how long the board counts as
    // taken. Everything up to its closing brace runs against a held lock.
    const BoardLockFile first = BoardLockFile::Take(path, folder);
    ASSERT_TRUE(first.held());
    // The same process asks again and is still refused, so the lock also keeps apart two users
    // within one program.
    const BoardLockFile second = BoardLockFile::Take(path, folder);
    EXPECT_FALSE(second.held());
    EXPECT_EQ(second.error(), OpenError::Busy);
    // The expected name is that of the running test program, so renaming the program means
    // changing this line too.
    EXPECT_EQ(second.holder().program, "device_tests");
    EXPECT_EQ(second.holder().pid, static_cast<int>(::GetCurrentProcessId()));
    // Device paths differ in case only where the system spells them differently: one board.
    std::string lower = path;
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF, which a plain char may hold.
    for (char& c : lower)
      c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_EQ(BoardLockFile::Take(lower, folder).error(), OpenError::Busy);
    // One more character in the path makes it another board with its own lock. The temporary lets
    // go of that lock at the end of the statement.
    EXPECT_TRUE(BoardLockFile::Take(path + "x", folder).held()) << "another board";
  }
  // The first lock went with its block, so the same path can be taken again.
  EXPECT_TRUE(BoardLockFile::Take(path, folder).held());
}

TEST(BoardLockFile, Names) {
  // Letters become lower case, digits, hyphens and underscores stay, and each other character
  // turns into one underscore: the four characters of the prefix give "____", and "{A-b}" gives
  // "_a-b_".
  EXPECT_EQ(LockFileName(R"(\\?\HID#Vid_03EB&Pid_6202#1{A-b})"),
            "____hid_vid_03eb_pid_6202_1_a-b_.lock");
}

TEST(BoardLockFile, HolderText_ReadBack) {
  struct Case {
    const char* text;
    std::optional<DeviceHolder> holder;
  };
  // The process id is what follows the last blank, so "my tool 17" gives "my tool" and 17. A line
  // ending is accepted, but a missing name, a missing or negative id, or characters after the id
  // yield no holder.
  const Case cases[] = {
      {"tv7r45-cli 4242\n", DeviceHolder{"tv7r45-cli", 4242}},
      {"tv7r45 1\r\n", DeviceHolder{"tv7r45", 1}},
      {"my tool 17", DeviceHolder{"my tool", 17}},
      {"", std::nullopt},
      {"tv7r45", std::nullopt},
      {" 12", std::nullopt},
      {"tv7r45 -3", std::nullopt},
      {"tv7r45 12x", std::nullopt},
  };
  for (const Case& c : cases) {
    const auto holder = ParseHolderText(c.text);
    // This has to be an ASSERT: the lines below dereference c.holder, which is only valid if both
    // sides hold a value.
    ASSERT_EQ(holder.has_value(), c.holder.has_value()) << c.text;
    if (holder) {
      EXPECT_EQ(holder->program, c.holder->program) << c.text;
      EXPECT_EQ(holder->pid, c.holder->pid) << c.text;
      EXPECT_EQ(ParseHolderText(HolderText(*holder))->program, holder->program);
    }
  }
}

// A notification as the system sends it to the window: the event and a header of a device type.
LRESULT SendDeviceChange(HWND window, WPARAM event, DWORD device_type) {
  DEV_BROADCAST_DEVICEINTERFACE_W header{};
  header.dbcc_size = sizeof header;
  header.dbcc_devicetype = device_type;
  header.dbcc_classguid = ToSystemGuid(GUID_DEVINTERFACE_HID);
  // SendMessageW returns only once the window procedure has handled the message, even if another
  // thread owns the window, so callers can check the effect straight away.
  return ::SendMessageW(window, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(&header));
}

TEST(WinDeviceNotification, ArrivalsAndRemovalsOfInterfaces_OnlyThose) {
  struct Case {
    const char* name;
    WPARAM event;
    DWORD device_type;
    std::optional<TDeviceOperation> raised;
  };
  const Case cases[] = {
      {"arrival", DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE, doInsert},
      {"removal", DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE, doRemove},
      {"nodes changed", DBT_DEVNODES_CHANGED, DBT_DEVTYP_DEVICEINTERFACE, std::nullopt},
      {"query remove", DBT_DEVICEQUERYREMOVE, DBT_DEVTYP_DEVICEINTERFACE, std::nullopt},
      {"volume arrival", DBT_DEVICEARRIVAL, DBT_DEVTYP_VOLUME, std::nullopt},
  };
  // Declared before the notification because its callback writes here by reference, so the vector
  // outlives it.
  std::vector<TDeviceOperation> raised;
  const auto notification = WinDeviceNotification::Create(
      GUID_DEVINTERFACE_HID, [&](TDeviceOperation operation) { raised.push_back(operation); });
  ASSERT_NE(notification, nullptr);
  for (const Case& c : cases) {
    raised.clear();
    const LRESULT result = SendDeviceChange(notification->window(), c.event, c.device_type);
    if (c.raised) {
      EXPECT_EQ(raised, std::vector<TDeviceOperation>{*c.raised}) << c.name;
    } else {
      EXPECT_TRUE(raised.empty()) << c.name;
    }
    // The result is checked by event alone, so the volume arrival must also return 0 although it
    // raises nothing.
    if (c.event == DBT_DEVICEARRIVAL || c.event == DBT_DEVICEREMOVECOMPLETE) {
      EXPECT_EQ(result, 0) << c.name;
    }
  }
}

TEST(WinEventSource, WaitsOutItsTime_ThenHearsAnArrival_EndsCleanly) {
  auto source = WinEventSource::Create();
  ASSERT_NE(source, nullptr);
  // With no event, wait gives up after its time and returns nothing.
  EXPECT_EQ(source->wait(50ms), std::nullopt);
  // Sent from here, served by the source's own thread as the system's notification would be.
  SendDeviceChange(source->window(), DBT_DEVICEARRIVAL, DBT_DEVTYP_DEVICEINTERFACE);
  // Both messages are sent before the first wait, so the source has to keep them and hand them out
  // in order of arrival.
  SendDeviceChange(source->window(), DBT_DEVICEREMOVECOMPLETE, DBT_DEVTYP_DEVICEINTERFACE);
  EXPECT_EQ(source->wait(1s), doInsert);
  EXPECT_EQ(source->wait(1s), doRemove);
  // A zero wait shows that each message was delivered once and nothing is left over.
  EXPECT_EQ(source->wait(0ms), std::nullopt);
  // Destroyed explicitly so that shutting down the source's thread is part of the test.
  source.reset();
}

}  // namespace
