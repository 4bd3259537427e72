// tv7r45-cli station playing an emulated shift through the real program: units arrive and leave
// two slots, a worn harness raises the warning live, a bootloader board is flashed and a failed
// unit is retested; the station ends by itself when the shift is over. And the config as the
// program says it and refuses it.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/cli_tool_support.h"
#include "tests/support/scoped_env.h"

namespace {

namespace fs = std::filesystem;

std::string WriteScratch(const std::string& name, const std::string& text) {
  const std::string path = Scratch(name);
  std::ofstream(path, std::ios::trunc) << text;
  return path;
}

std::vector<nlohmann::json> EventLines(const std::string& path) {
  std::vector<nlohmann::json> events;
  std::ifstream file(path);
  for (std::string line; std::getline(file, line);)
    events.push_back(nlohmann::json::parse(line));
  return events;
}

// The events of one kind, in order.
std::vector<nlohmann::json> Named(const std::vector<nlohmann::json>& events, const char* name) {
  std::vector<nlohmann::json> found;
  for (const nlohmann::json& event : events) {
    if (event["event"] == name)
      found.push_back(event);
  }
  return found;
}

constexpr char kShift[] = R"(
[[slot]]
port = "sim-usb-1"
harness = ["dead:5"]

[[slot]]
port = "sim-usb-2"

[[unit]]
slot = "sim-usb-1"
serial = "SN-A1"

[[unit]]
slot = "sim-usb-1"
serial = "SN-A2"

[[unit]]
slot = "sim-usb-2"
serial = "SN-B1"
kind = "bootloader"

[[unit]]
slot = "sim-usb-2"
serial = "SN-A1"
pause = 0.3
)";

TEST(CliStationShift, TwoSlots_WearLiveFlashAndRetest_EndsByItself) {
  const std::string store = Scratch("shift.sqlite");
  const std::string events_file = Scratch("shift_events.jsonl");
  fs::remove(store);
  fs::remove(events_file);
  const std::string scenario = WriteScratch("shift.toml", kShift);
  const ProgramRun run = Cli({"--simulate-scenario", scenario, "--history", store, "station",
                              "--slot", "A=sim-usb-1", "--dut-id-from", "serial", "--wear-after",
                              "2", "--settle", "0", "--events", events_file});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<nlohmann::json> events = EventLines(events_file);

  const auto verdicts = Named(events, "verdict");
  ASSERT_EQ(verdicts.size(), 4U) << run.out;
  std::vector<std::string> judged;
  for (const nlohmann::json& verdict : verdicts)
    judged.push_back(verdict["slot"].get<std::string>() + " " +
                     verdict["dut_id"].get<std::string>() + " " +
                     verdict["verdict"].get<std::string>());
  std::sort(judged.begin(), judged.end());
  EXPECT_EQ(judged, (std::vector<std::string>{"A SN-A1 БРАК", "A SN-A2 БРАК",
                                              "sim-usb-2 SN-A1 ГОДЕН", "sim-usb-2 SN-B1 ГОДЕН"}));

  // The worn fixture warned on its second unit, while the shift ran.
  const auto wear = Named(events, "wear");
  ASSERT_EQ(wear.size(), 1U);
  EXPECT_EQ(wear[0]["slot"], "A");
  EXPECT_EQ(wear[0]["dut_id"], "SN-A2");

  const auto flashed = Named(events, "flash_result");
  ASSERT_EQ(flashed.size(), 1U);
  EXPECT_EQ(flashed[0]["dut_id"], "SN-B1");
  EXPECT_EQ(flashed[0]["verified"], true);

  const auto retests = Named(events, "retest");
  ASSERT_EQ(retests.size(), 1U);
  EXPECT_EQ(retests[0]["dut_id"], "SN-A1");
  EXPECT_EQ(retests[0]["attempt"], 2);
  EXPECT_EQ(retests[0]["last_result"], "fail");

  // Every unit left its slot and the station saw it go.
  EXPECT_EQ(Named(events, "removal").size(), 4U);
}

TEST(CliStationShift, ScenarioRefused_Exit2NamingLineAndKey) {
  const std::string bad = WriteScratch("bad_shift.toml", std::string(kShift) + "colour = 1\n");
  const ExitCase cases[] = {
      {"BadKey",
       {"--simulate-scenario", bad, "--no-history", "station"},
       2,
       "",
       "bad_shift.toml:26: [[unit]] colour: unknown key"},
      {"Missing",
       {"--simulate-scenario", Scratch("none.toml"), "--no-history", "station"},
       2,
       "",
       "does not exist"},
      {"NotForTest", {"--simulate-scenario", bad, "test"}, 2, "", "for the station"},
      {"WithSimulate", {"--simulate", "--simulate-scenario", bad, "station"}, 2, "", "--simulate"},
  };
  for (const ExitCase& c : cases) {
    const ProgramRun run = Cli(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.name << "\n" << run.err;
    EXPECT_NE(run.err.find(c.in_err), std::string::npos) << c.name << "\n" << run.err;
  }
}

TEST(CliStationConfig, CheckConfig_PrintsAndEndsWithoutTouchingABoard) {
  const std::string config =
      WriteScratch("check.toml", "wear-after = 5\nno-history = true\n[slots]\nA = \"sim-usb-1\"\n");
  const ProgramRun ok =
      Cli({"--simulate", "station", "--config", config, "--check-config", "--settle", "3"});
  EXPECT_EQ(ok.exit_code, 0) << ok.err;
  EXPECT_NE(ok.out.find("(file, line 1)"), std::string::npos) << ok.out;
  EXPECT_NE(ok.out.find("A=sim-usb-1"), std::string::npos) << ok.out;
  EXPECT_EQ(ok.out.find("arrival"), std::string::npos) << ok.out;

  const std::string bad = WriteScratch("bad.toml", "wear-after = 5\nslot = 3\n");
  const ProgramRun refused = Cli({"--simulate", "station", "--config", bad, "--check-config"});
  EXPECT_EQ(refused.exit_code, 2);
  EXPECT_NE(refused.err.find("bad.toml:2: slot: must be a string"), std::string::npos)
      << refused.err;
}

// A service manager's notification socket, as systemd gives a Type=notify service: what the
// program tells it, one datagram a message, read as it comes (as the manager does: a socket not
// read holds the sender once its queue is full).
class NotifySocket {
 public:
  explicit NotifySocket(const std::string& path) : path_(path) {
    fs::remove(path_);
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path_.c_str(), sizeof(address.sun_path) - 1);
    bound_ =
        fd_ >= 0 && bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    if (bound_)
      reader_ = std::jthread([this](std::stop_token stop) { read(stop); });
  }
  ~NotifySocket() {
    reader_ = {};
    if (fd_ >= 0)
      close(fd_);
    fs::remove(path_);
  }
  NotifySocket(const NotifySocket&) = delete;
  NotifySocket& operator=(const NotifySocket&) = delete;

  bool bound() const { return bound_; }
  // Every message that came, in order, once the sender has ended (what it sent is queued).
  std::vector<std::string> messages() {
    reader_ = {};
    take_all();
    const std::lock_guard lock(mutex_);
    return said_;
  }

 private:
  // Takes what is queued; false when nothing was.
  bool take_all() {
    std::array<char, 4096> buffer{};
    bool took = false;
    for (ssize_t got; (got = recv(fd_, buffer.data(), buffer.size(), 0)) > 0; took = true) {
      const std::lock_guard lock(mutex_);
      said_.emplace_back(buffer.data(), static_cast<std::size_t>(got));
    }
    return took;
  }
  void read(const std::stop_token& stop) {
    while (!stop.stop_requested()) {
      if (!take_all())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::string path_;
  int fd_ = -1;
  bool bound_ = false;
  std::mutex mutex_;
  std::vector<std::string> said_;
  std::jthread reader_;
};

// Run as a systemd service, the station says it is ready once it watches, feeds the watchdog at
// half its period while it runs, and says it stops.
TEST(CliStationService, TellsReadinessWatchdogAndStop) {
#if !TV7R45_SYSTEMD
  GTEST_SKIP() << "built without libsystemd: the station tells no service manager";
#endif
  NotifySocket notify(Scratch("notify.sock"));
  ASSERT_TRUE(notify.bound());
  const std::string socket_path = Scratch("notify.sock");
  const ScopedEnv socket_env("NOTIFY_SOCKET", socket_path.c_str());
  const ScopedEnv watchdog_env("WATCHDOG_USEC", "200000");
  const std::string scenario = WriteScratch(
      "service_shift.toml",
      "[[slot]]\nport = \"sim-usb-1\"\n[[unit]]\nslot = \"sim-usb-1\"\nserial = \"S1\"\n"
      "stay = 1\n");
  const ProgramRun run =
      Cli({"--simulate-scenario", scenario, "--no-history", "station", "--settle", "0"});
  ASSERT_EQ(run.exit_code, 0) << run.err;
  const std::vector<std::string> said = notify.messages();
  ASSERT_FALSE(said.empty());
  EXPECT_EQ(said.front().rfind("READY=1", 0), 0U) << said.front();
  EXPECT_EQ(said.back().rfind("STOPPING=1", 0), 0U) << said.back();
  // About 1.2 s at a 0.2 s watchdog: fed every 0.1 s.
  EXPECT_GE(std::count(said.begin(), said.end(), "WATCHDOG=1"), 3);
}

}  // namespace
