// The watcher: registration life cycle, the udev event mapping, the exception path, and the
// emulated board's plug and unplug reaching it through the event loop.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <stdexcept>
#include <vector>

#include "device/linux/udev_notifier.h"
#include "device/watcher/usb_detect.h"
#include "sim/qt/emulated_notifier.h"

namespace {

// Records registrations; fires operations on demand as the system would.
class FakeNotifier final : public DeviceNotifier {
 public:
  // The registration lasts as long as this object: the constructor logs and goes live, the
  // destructor logs and withdraws. The log thus shows the order in which a watcher takes and drops
  // its registrations.
  struct Registration final : DeviceNotification {
    Registration(FakeNotifier& owner, TGUID cls, Callback callback)
        : owner(owner), cls(cls), callback(std::move(callback)) {
      owner.log.push_back("register " + std::to_string(cls.data1));
      owner.live = this;
    }
    ~Registration() override {
      owner.log.push_back("unregister " + std::to_string(cls.data1));
      // Clears the pointer whichever registration it held, so the fake supports one at a time. A
      // new one made before the old is destroyed would be lost to fire().
      owner.live = nullptr;
    }
    // A reference, so the notifier has to outlive its registrations; here the fixture's member
    // outlives the watchers local to a test.
    FakeNotifier& owner;
    TGUID cls;
    Callback callback;
  };

  // Ownership passes to the caller, and a null result is how failure is told.
  std::unique_ptr<DeviceNotification> register_notification(const TGUID& cls,
                                                            Callback callback) override {
    if (fail) {
      log.push_back("register failed");
      return nullptr;
    }
    return std::make_unique<Registration>(*this, cls, std::move(callback));
  }
  // Calls the callback directly on the caller's stack, so an exception that leaves the watcher
  // reaches the test. Needs a live registration.
  void fire(TDeviceOperation operation) { live->callback(operation); }

  bool fail = false;
  // Not owned; null before the first registration and after a withdrawal.
  Registration* live = nullptr;
  std::vector<std::string> log;
};

class WatcherTest : public ::testing::Test {
 protected:
  // Members are constructed before this body runs, so the notifier bound here is complete.
  WatcherTest() { BindDeviceNotifier(notifier); }
  ~WatcherTest() override {
    // Both settings outlive a single test. The notifier is released before the member is
    // destroyed, and the handler is reset because a test's lambda may hold references to its own
    // locals.
    ReleaseDeviceNotifier();
    SetApplicationExceptionHandler(nullptr);
  }
  FakeNotifier notifier;
};

constexpr TGUID kOtherClass{0x12345678, 1, 2, {3, 4, 5, 6, 7, 8, 9, 10}};
const std::string kHid = std::to_string(GUID_DEVINTERFACE_HID.data1);
const std::string kOther = std::to_string(kOtherClass.data1);

TEST_F(WatcherTest, RegistersAtOnceAndWithdrawsOnDestruction) {
  {
    // The inner block ends the watcher's life before the last check, which expects the withdrawal
    // in the log.
    TUSBDetector watcher(GUID_DEVINTERFACE_HID);
    EXPECT_TRUE(watcher.registered());
    EXPECT_EQ(notifier.log, std::vector<std::string>{"register " + kHid});
  }
  EXPECT_EQ(notifier.log, (std::vector<std::string>{"register " + kHid, "unregister " + kHid}));
}

// Setting the class already watched must not register again. For another class the old
// registration is withdrawn before the new one is made, an order the fake's single live pointer
// relies on.
TEST_F(WatcherTest, ClassGUID_SameChangesNothing_OtherMovesTheRegistration) {
  TUSBDetector watcher(GUID_DEVINTERFACE_HID);
  watcher.SetClassGUID(GUID_DEVINTERFACE_HID);
  EXPECT_EQ(notifier.log.size(), 1u);
  watcher.SetClassGUID(kOtherClass);
  EXPECT_EQ(watcher.ClassGUID(), kOtherClass);
  EXPECT_EQ(notifier.log, (std::vector<std::string>{"register " + kHid, "unregister " + kHid,
                                                    "register " + kOther}));
}

TEST_F(WatcherTest, FailedRegistration_SilentAndDestroyedCleanly) {
  // Set before the watcher exists, because registration happens in its constructor.
  notifier.fail = true;
  auto watcher = std::make_unique<TUSBDetector>(GUID_DEVINTERFACE_HID);
  EXPECT_FALSE(watcher->registered());
  watcher.reset();
  // No "unregister" follows: nothing was registered, so there is nothing to withdraw.
  EXPECT_EQ(notifier.log, std::vector<std::string>{"register failed"});
}

TEST_F(WatcherTest, OperationsReachOnChangeWithTheWatcherAsSender) {
  TUSBDetector watcher(GUID_DEVINTERFACE_HID);
  notifier.fire(doInsert);  // no handler yet: consumed
  std::vector<std::pair<QObject*, TDeviceOperation>> seen;
  watcher.SetOnChange([&](QObject* sender, TDeviceOperation op) { seen.emplace_back(sender, op); });
  notifier.fire(doInsert);
  notifier.fire(doRemove);
  // The sender is the watcher's own address, and the insert fired before the handler was set is
  // not delivered later.
  EXPECT_EQ(seen, (std::vector<std::pair<QObject*, TDeviceOperation>>{{&watcher, doInsert},
                                                                      {&watcher, doRemove}}));
}

// An exception from the handler is caught on the way and passed to the application's handler, so
// fire() returns normally and the next operation still arrives.
TEST_F(WatcherTest, ExceptionInHandler_GoesToApplicationHandlerAndWatcherKeepsWorking) {
  std::vector<std::string> reported;
  SetApplicationExceptionHandler([&](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const std::exception& ex) {
      reported.push_back(ex.what());
    }
  });
  TUSBDetector watcher(GUID_DEVINTERFACE_HID);
  int calls = 0;
  // Throws on the first call only; the second call proves that neither the handler nor the
  // registration was dropped.
  watcher.SetOnChange([&](QObject*, TDeviceOperation) {
    if (++calls == 1)
      throw std::runtime_error("handler broke");
  });
  notifier.fire(doInsert);
  notifier.fire(doRemove);
  EXPECT_EQ(reported, std::vector<std::string>{"handler broke"});
  EXPECT_EQ(calls, 2);
  EXPECT_TRUE(watcher.registered());
}

// With no application handler set, the exception is not swallowed but comes out of the notifier's
// call.
TEST_F(WatcherTest, ExceptionWithoutApplicationHandler_Propagates) {
  TUSBDetector watcher(GUID_DEVINTERFACE_HID);
  watcher.SetOnChange([](QObject*, TDeviceOperation) { throw std::runtime_error("x"); });
  EXPECT_THROW(notifier.fire(doInsert), std::runtime_error);
}

// An event counts when both the subsystem and the action match: "add" from input and "bind" from
// hidraw are equally ignored, and so is an empty action.
TEST(UdevEvents, OnlyAddAndRemoveOfTheWatchedSubsystemCount) {
  struct Case {
    const char* subsystem;
    const char* action;
    std::optional<TDeviceOperation> operation;
  };
  for (const Case& c :
       {Case{"hidraw", "add", doInsert}, Case{"hidraw", "remove", doRemove},
        Case{"hidraw", "change", std::nullopt}, Case{"hidraw", "bind", std::nullopt},
        Case{"hidraw", "unbind", std::nullopt}, Case{"hidraw", "", std::nullopt},
        Case{"input", "add", std::nullopt}, Case{"usb", "remove", std::nullopt}}) {
    EXPECT_EQ(OperationForEvent(c.subsystem, c.action, "hidraw"), c.operation)
        << c.subsystem << " " << c.action;
  }
}

// A class without a known subsystem gives nullopt, not a default.
TEST(UdevEvents, ClassesMapToSubsystems) {
  EXPECT_EQ(SubsystemForClass(GUID_DEVINTERFACE_HID), "hidraw");
  EXPECT_EQ(SubsystemForClass(GUID_DEVINTERFACE_USB_DEVICE), "usb");
  EXPECT_EQ(SubsystemForClass(kOtherClass), std::nullopt);
}

// Uses the real udev notifier but checks creation alone, as no device events can be counted on.
// The unmapped class yields null.
TEST(UdevEvents, MonitorForTheHidClassCanBeCreatedHere) {
  UdevNotifier udev;
  EXPECT_NE(udev.register_notification(GUID_DEVINTERFACE_HID, [](TDeviceOperation) {}), nullptr);
  EXPECT_EQ(udev.register_notification(kOtherClass, [](TDeviceOperation) {}), nullptr);
}

// A restart heard as arrival (seqnum 11) before removal (10) must still end connected.
TEST(UdevEvents, LateEventIsFollowedByTheNewestAgain) {
  // Four events give five operations: 9 and 11 pass as inserts, the late 10 passes its removal and
  // is followed by the insert of 11 again, and 12 passes as a removal. The last operation passed
  // on is thus that of the highest number seen.
  KernelEventOrder order;
  std::vector<TDeviceOperation> passed;
  for (const auto& [seqnum, operation] :
       {std::pair{9ull, doInsert}, {11ull, doInsert}, {10ull, doRemove}, {12ull, doRemove}}) {
    const auto pass_on = order.take(seqnum, operation);
    passed.push_back(pass_on.first);
    if (pass_on.then)
      passed.push_back(*pass_on.then);
  }
  EXPECT_EQ(passed,
            (std::vector<TDeviceOperation>{doInsert, doInsert, doRemove, doInsert, doRemove}));
}

TEST(EmulatedEvents, PlugAndUnplugReachTheWatcherOnlyThroughTheEventLoop) {
  EmulatedHidPlatform hid;
  EmulatedNotifier emulated(hid);
  // Bound before the watcher is built, because the watcher registers in its constructor.
  BindDeviceNotifier(emulated);
  std::vector<TDeviceOperation> seen;
  {
    TUSBDetector watcher(GUID_DEVINTERFACE_HID);
    watcher.SetOnChange([&](QObject*, TDeviceOperation op) { seen.push_back(op); });
    const auto board = hid.add_board();
    // The decoy is announced as well: the watcher reports devices of the class and does not tell a
    // board from others.
    hid.add_decoy(0x046D, 0xC31C);
    hid.unplug(board);
    EXPECT_TRUE(seen.empty()) << "events wait for the event loop";
    QCoreApplication::processEvents();
    EXPECT_EQ(seen, (std::vector<TDeviceOperation>{doInsert, doInsert, doRemove}));

    // Queued while the watcher lives, but the block ends before the event loop runs.
    hid.plug(board);
  }
  QCoreApplication::processEvents();  // the watcher is gone: its pending event is dropped
  EXPECT_EQ(seen.size(), 3u);
  // Released while the local notifier still exists, so that no binding to it remains after the
  // test.
  ReleaseDeviceNotifier();
}

}  // namespace
