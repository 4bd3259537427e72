// The uhid bridge against a stand-in for the kernel: a SOCK_SEQPACKET socket keeps the message
// boundaries of /dev/uhid, so every event the bridge writes can be read back whole.
#include "sim/uhid/uhid_bridge.h"

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "tests/support/scripted_hid_platform.h"

namespace {

constexpr int kReplyWaitMs = 1000;

// The kernel's side of /dev/uhid.
class KernelStandIn {
 public:
  KernelStandIn() {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0)
      return;
    kernel_.reset(fds[0]);
    device_.reset(fds[1]);
  }

  // The end the bridge takes.
  UniqueFd take_device_end() { return std::move(device_); }

  void send_get(std::uint32_t id, std::uint8_t rnum = kReportId,
                std::uint8_t rtype = UHID_FEATURE_REPORT) {
    uhid_event event{};
    event.type = UHID_GET_REPORT;
    event.u.get_report = {id, rnum, rtype};
    send(event);
  }
  void send_set(std::uint32_t id, const std::vector<std::uint8_t>& data,
                std::uint8_t rnum = kReportId, std::uint8_t rtype = UHID_FEATURE_REPORT) {
    uhid_event event{};
    event.type = UHID_SET_REPORT;
    event.u.set_report.id = id;
    event.u.set_report.rnum = rnum;
    event.u.set_report.rtype = rtype;
    event.u.set_report.size = static_cast<std::uint16_t>(data.size());
    std::ranges::copy(data, event.u.set_report.data);
    send(event);
  }
  // A 65-byte feature report: report id 0, then bytes (hex), then zeros.
  static std::vector<std::uint8_t> report(const std::string& hex) {
    std::vector<std::uint8_t> data = Bytes(hex);
    data.resize(kFeatureReportSize);
    return data;
  }
  void send(const uhid_event& event) {
    ASSERT_EQ(::send(kernel_.get(), &event, sizeof event, 0), static_cast<ssize_t>(sizeof event));
  }

  // The next event the bridge wrote, or nothing when none comes within the wait.
  std::optional<uhid_event> receive(int wait_ms = kReplyWaitMs) {
    pollfd fd{kernel_.get(), POLLIN, 0};
    if (poll(&fd, 1, wait_ms) != 1)
      return std::nullopt;
    auto event = std::make_unique<uhid_event>();
    if (::recv(kernel_.get(), event.get(), sizeof *event, 0) < 4)
      return std::nullopt;
    return *event;
  }
  // The types of every event waiting now.
  std::vector<std::uint32_t> drain_types() {
    std::vector<std::uint32_t> types;
    while (auto event = receive(0))
      types.push_back(event->type);
    return types;
  }

  bool ready() const { return static_cast<bool>(kernel_); }

 private:
  UniqueFd kernel_;
  UniqueFd device_;
};

class UhidBridgeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(kernel.ready());
    ASSERT_TRUE(bridge.create());
    const auto created = kernel.receive();
    ASSERT_TRUE(created);
    ASSERT_EQ(created->type, UHID_CREATE2);
  }

  // Lets the bridge answer one event and returns what it wrote back, if anything.
  std::optional<uhid_event> exchange() {
    EXPECT_TRUE(bridge.handle_event());
    return kernel.receive(0);
  }

  KernelStandIn kernel;
  BoardEmulator board;
  UhidBridge bridge{kernel.take_device_end(), board};
};

TEST(UhidBridgeCreate, PresentsAUsbDeviceWithTheBoardsIdsAndDescriptor_AndWithdrawsIt) {
  KernelStandIn kernel;
  BoardEmulator board;
  {
    UhidBridge bridge(kernel.take_device_end(), board, {0x03EB, 0x1234, "decoy", "D-1"});
    ASSERT_TRUE(bridge.create());
    const auto created = kernel.receive();
    ASSERT_TRUE(created);
    ASSERT_EQ(created->type, UHID_CREATE2);
    const uhid_create2_req& create = created->u.create2;
    EXPECT_EQ(create.bus, BUS_USB);
    EXPECT_EQ(create.vendor, 0x03EBu);
    EXPECT_EQ(create.product, 0x1234u);
    EXPECT_STREQ(reinterpret_cast<const char*>(create.name), "decoy");
    EXPECT_STREQ(reinterpret_cast<const char*>(create.uniq), "D-1");
    EXPECT_EQ(Hex(std::span(create.rd_data, create.rd_size)),
              "06 00 FF 09 01 A1 01 15 00 26 FF 00 75 08 95 40 09 01 81 02 "
              "95 40 09 01 91 02 95 40 09 01 B1 02 C0");
  }
  EXPECT_EQ(kernel.drain_types(), std::vector<std::uint32_t>{UHID_DESTROY});
}

// A set and a get of the identify command, byte for byte as the kernel passes them.
TEST_F(UhidBridgeTest, FeatureRequests_AnsweredWithTheirIdsAndReportIdZeroFirst) {
  kernel.send_set(41, KernelStandIn::report("00 55 01"));
  const auto set = exchange();
  ASSERT_TRUE(set);
  EXPECT_EQ(set->type, UHID_SET_REPORT_REPLY);
  EXPECT_EQ(set->u.set_report_reply.id, 41u);
  EXPECT_EQ(set->u.set_report_reply.err, 0);

  kernel.send_get(42);
  const auto get = exchange();
  ASSERT_TRUE(get);
  EXPECT_EQ(get->type, UHID_GET_REPORT_REPLY);
  const uhid_get_report_reply_req& reply = get->u.get_report_reply;
  EXPECT_EQ(reply.id, 42u);
  EXPECT_EQ(reply.err, 0);
  ASSERT_EQ(reply.size, kFeatureReportSize);
  EXPECT_EQ(Hex(std::span(reply.data, 6)), "00 A5 0E 5A 00 00");
}

// Every request gets an answer with its own id, also the ones the board cannot serve: an
// unanswered request would hold the caller for seconds.
TEST_F(UhidBridgeTest, UnservableRequests_FailWithTheirIds) {
  struct Case {
    const char* name;
    std::function<void(KernelStandIn&, std::uint32_t id)> send;
  };
  const Case cases[] = {
      {"GetInputReport", [](auto& k, auto id) { k.send_get(id, kReportId, UHID_INPUT_REPORT); }},
      {"GetNumberedReport", [](auto& k, auto id) { k.send_get(id, 1); }},
      {"SetOutputReport",
       [](auto& k, auto id) {
         k.send_set(id, KernelStandIn::report("00 55 01"), kReportId, UHID_OUTPUT_REPORT);
       }},
      {"SetShortReport", [](auto& k, auto id) { k.send_set(id, Bytes("00 55 01")); }},
      {"SetNumberedReport",
       [](auto& k, auto id) { k.send_set(id, KernelStandIn::report("01 55 01"), 1); }},
      {"SetUnknownCommand",
       [](auto& k, auto id) { k.send_set(id, KernelStandIn::report("00 55 63")); }},
  };
  std::uint32_t id = 100;
  for (const Case& c : cases) {
    c.send(kernel, ++id);
    const auto answer = exchange();
    ASSERT_TRUE(answer) << c.name;
    const bool get = answer->type == UHID_GET_REPORT_REPLY;
    ASSERT_TRUE(get || answer->type == UHID_SET_REPORT_REPLY) << c.name;
    EXPECT_EQ(get ? answer->u.get_report_reply.id : answer->u.set_report_reply.id, id) << c.name;
    EXPECT_NE(get ? answer->u.get_report_reply.err : answer->u.set_report_reply.err, 0) << c.name;
  }
}

TEST_F(UhidBridgeTest, SilentBoard_FailsGetsWithTheirIds) {
  board.set_silent(true);
  kernel.send_get(7);
  const auto answer = exchange();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->u.get_report_reply.id, 7u);
  EXPECT_NE(answer->u.get_report_reply.err, 0);
  EXPECT_EQ(answer->u.get_report_reply.size, 0);
}

TEST_F(UhidBridgeTest, LifeCycleEvents_NeedNoAnswer) {
  for (std::uint32_t type : {UHID_START, UHID_OPEN, UHID_OUTPUT, UHID_CLOSE, UHID_STOP}) {
    uhid_event event{};
    event.type = type;
    kernel.send(event);
    EXPECT_FALSE(exchange()) << "event " << type;
  }
}

// The last report of an upload is answered first; only then does the board leave and come back
// as the new application. The other way round, the host would see the upload fail.
TEST_F(UhidBridgeTest, UploadCompletion_AnsweredBeforeRemovalAndArrival) {
  bridge.restart(FirmwareKind::Bootloader);
  EXPECT_EQ(kernel.drain_types(), (std::vector<std::uint32_t>{UHID_DESTROY, UHID_CREATE2}));

  kernel.send_set(1, KernelStandIn::report("00 55 06 50 00 00 00"));  // 80 bytes follow
  ASSERT_TRUE(exchange());
  kernel.send_set(2, KernelStandIn::report("00 11"));
  ASSERT_TRUE(exchange());
  EXPECT_TRUE(bridge.present());
  kernel.send_set(3, KernelStandIn::report("00 22"));
  ASSERT_TRUE(bridge.handle_event());
  const auto answer = kernel.receive(0);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, UHID_SET_REPORT_REPLY);
  EXPECT_EQ(answer->u.set_report_reply.id, 3u);
  EXPECT_EQ(answer->u.set_report_reply.err, 0);
  EXPECT_EQ(kernel.drain_types(), (std::vector<std::uint32_t>{UHID_DESTROY, UHID_CREATE2}));
  EXPECT_EQ(board.kind(), FirmwareKind::MarkedApplication);
  EXPECT_EQ(board.app_version(), BoardEmulator::kDefaultUpdateVersion);
  EXPECT_TRUE(bridge.present());
}

TEST_F(UhidBridgeTest, ClosedDevice_EndsTheBridge) {
  kernel = KernelStandIn{};  // the kernel's end goes
  EXPECT_FALSE(bridge.handle_event());
}

}  // namespace
