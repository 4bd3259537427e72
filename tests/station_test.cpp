// The station against emulated boards that arrive at and leave ports in a scripted order: what
// each slot judges, the events it writes, the records it keeps, the ids it takes.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/station_command.h"
#include "cli/stop_request.h"
#include "sim/emulated_event_source.h"
#include "sim/emulated_hid_platform.h"
#include "sim/harness_fault.h"

namespace {

using json = nlohmann::json;

// Only a guard against a station that hangs: every wait ends on an event long before it.
constexpr auto kGiveUp = std::chrono::seconds(120);
constexpr std::uint32_t kVersion = 0x010007;
constexpr std::uint32_t kOtherVersion = 0x010005;
// A small image: the emulated bootloader takes any, and restarts into its update version.
const std::vector<std::uint8_t> kImage(4096, 0x5A);

struct Board {
  FirmwareKind kind = FirmwareKind::MarkedApplication;
  std::string port;
  std::uint32_t version = kVersion;
  std::string harness_fault = {};  // as --simulate-fault takes it; empty for a sound harness
  std::string serial = {};         // empty: the emulator's own
};

// One step of a script.
struct Step {
  enum Kind { Plug, Unplug, Scan, Await } kind;
  int board = 0;          // Plug, Unplug
  std::string text;       // Scan: the line; Await: the event's name
  int count = 1;          // Await: until this many such events were written
  std::string slot = {};  // Await: only the slot's events
};

Step PlugBoard(int board) {
  return {Step::Plug, board, ""};
}
Step UnplugBoard(int board) {
  return {Step::Unplug, board, ""};
}
Step ScanLine(std::string line) {
  return {Step::Scan, 0, std::move(line)};
}
Step AwaitEvent(std::string name, int count = 1, std::string slot = {}) {
  return {Step::Await, 0, std::move(name), count, std::move(slot)};
}

// A record kept, as the history would take it.
struct Kept {
  std::string kind;  // "run" or "flash"
  std::string slot;
  std::string dut_id;
  std::optional<int> attempt;
  std::string outcome;  // run: pass, fail, aborted; flash: verified or the failure's code

  bool operator==(const Kept&) const = default;
};

void PrintTo(const Kept& k, std::ostream* os) {
  *os << k.kind << " " << k.slot << " " << k.dut_id << " attempt "
      << (k.attempt ? std::to_string(*k.attempt) : "-") << " " << k.outcome;
}

struct Case {
  const char* name;
  std::vector<Board> boards;
  DutIdSource ids;
  std::vector<Step> script;
  // "SLOT VERDICT" for each verdict event, in order of the slot and then of time.
  std::vector<std::string> verdicts;
  std::vector<Kept> kept;
  int wear_warnings = 0;
  // The history already holds runs of these ids (2 each, the last a fail).
  std::vector<std::string> known_units = {};
  // What the scans told, in order: "scan_refused <part of its error>", "scan_cleared ID",
  // "scan_expired ID".
  std::vector<std::string> told = {};
  std::chrono::milliseconds scan_expiry = kDefaultScanExpiry;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// The station run in a thread of its own, over an emulated platform.
class StationRun {
 public:
  explicit StationRun(const Case& c)
      : output_(console_, *events_, ScreenSettings{}), scan_expiry_(c.scan_expiry) {
    for (const Board& board : c.boards) {
      const auto id = hid_.add_board(board.kind, false);
      hid_.set_port(id, board.port);
      hid_.board(id).set_app_version(board.version);
      hid_.board(id).set_update_version(kVersion);
      if (!board.serial.empty())
        hid_.set_serial(id, board.serial);
      if (!board.harness_fault.empty()) {
        const auto fault = ParseHarnessFault(board.harness_fault);
        EXPECT_TRUE(fault) << board.harness_fault;
        if (fault)
          ApplyHarnessFault(hid_.board(id).harness(), fault.value());
      }
    }
    settings_.station = "line-3";
    settings_.operator_name = "Иванова";
    settings_.image = kImage;
    settings_.expected_version = kVersion;
    settings_.ids = c.ids;
    settings_.settle = std::chrono::milliseconds(0);
    settings_.wear_after = 3;
    known_ = c.known_units;
    RecordKeeper keeper{
        .run =
            [this](const TestReport& report) {
              const std::lock_guard guard(mutex_);
              kept_.push_back({"run", report.origin.slot.value_or(""), report.dut_id,
                               report.origin.attempt, std::string(ToText(report.outcome))});
            },
        .flash =
            [this](const FlashReport& report, const FlashSettings&,
                   std::chrono::system_clock::time_point) {
              const std::lock_guard guard(mutex_);
              kept_.push_back({"flash", report.origin.slot.value_or(""), report.dut_id,
                               report.origin.attempt, report.failure ? "failed" : "verified"});
            }};
    shared_.emplace(
        settings_, output_, presence_, ids_,
        [this](const std::string& id) -> std::optional<UnitRuns> {
          UnitRuns runs;
          if (std::ranges::find(known_, id) != known_.end()) {
            runs.runs = 2;
            runs.last_result = RunResult::Fail;
            runs.last_finished = std::chrono::system_clock::now();
          }
          return runs;
        },
        std::move(keeper));
    RequestStop(false);
    thread_ = std::thread([this] { RunStation(*shared_, source_); });
  }

  ~StationRun() { stop(); }

  // Stops the station as a signal does; returns when every slot has ended.
  void stop() {
    if (!thread_.joinable())
      return;
    RequestStop(true);
    thread_.join();
    RequestStop(false);
  }

  void play(const std::vector<Step>& script) {
    for (const Step& step : script) {
      switch (step.kind) {
        case Step::Plug:
          hid_.plug(step.board);
          break;
        case Step::Unplug:
          hid_.unplug(step.board);
          break;
        case Step::Scan: {
          // As the scanner types it, Enter after the line.
          TypedLine line;
          for (const char typed : step.text + "\n") {
            if (auto finished = TypeInto(line, typed))
              TakeScan(*finished, *shared_);
          }
          break;
        }
        case Step::Await:
          ASSERT_TRUE(await(step.text, step.count, step.slot))
              << "no " << step.count << " '" << step.text << "' events";
          break;
      }
    }
  }

  // Every event's line, parsed.
  std::vector<json> events() const {
    const std::lock_guard guard(mutex_);
    return lines_;
  }
  std::vector<Kept> kept() const {
    const std::lock_guard guard(mutex_);
    return kept_;
  }
  EmulatedHidPlatform& hid() { return hid_; }
  StationOutput& output() { return output_; }

 private:
  bool await(const std::string& name, int count, const std::string& slot) {
    std::unique_lock lock(mutex_);
    return written_.wait_for(lock, kGiveUp, [&] {
      return std::ranges::count_if(lines_, [&](const json& line) {
               return line["event"] == name && (slot.empty() || line["slot"] == slot);
             }) >= count;
    });
  }

  void take(const std::string& line) {
    {
      const std::lock_guard guard(mutex_);
      lines_.push_back(json::parse(line));  // every line must parse on its own
    }
    written_.notify_all();
  }

  EmulatedHidPlatform hid_;
  ScopedHidBinding binding_{hid_};
  EmulatedEventSource source_{hid_};
  Console console_{false, true};
  std::unique_ptr<StationEvents> events_ =
      StationEvents::ToListener([this](const std::string& line) { take(line); });
  StationOutput output_;
  std::chrono::milliseconds scan_expiry_;
  StationSettings settings_;
  SlotPresence presence_{{}};
  ScannedIds ids_{scan_expiry_};
  std::vector<std::string> known_;
  std::optional<StationShared> shared_;
  mutable std::mutex mutex_;
  std::condition_variable written_;
  std::vector<json> lines_;
  std::vector<Kept> kept_;
  std::thread thread_;
};

// Harness faults that the diagnosis blames on one output's driver.
constexpr char kDeadOutput[] = "dead:5";

using enum FirmwareKind;
using enum DutIdSource;

const Case kCases[] = {
    {"Bootloader_FlashedVerifiedThenTested",
     {{Bootloader, "p1"}},
     None,
     {PlugBoard(0), AwaitEvent("verdict")},
     {"p1 ГОДЕН"},
     {{"flash", "p1", "", std::nullopt, "verified"}, {"run", "p1", "", std::nullopt, "pass"}}},
    {"OtherVersion_WrongFirmwareUntested",
     {{MarkedApplication, "p1", kOtherVersion}},
     None,
     {PlugBoard(0), AwaitEvent("verdict")},
     {"p1 wrong firmware"},
     {}},
    {"HarnessFault_RejectedWithFinding",
     {{MarkedApplication, "p1", kVersion, kDeadOutput}},
     Serial,
     {PlugBoard(0), AwaitEvent("verdict")},
     {"p1 БРАК"},
     {{"run", "p1", "EMU1000", 1, "fail"}}},
    {"RemovedMidRun_RecordedAborted",
     {{MarkedApplication, "p1"}},
     None,
     {PlugBoard(0), AwaitEvent("step", 3), UnplugBoard(0), AwaitEvent("verdict")},
     {"p1 removed mid-run"},
     {{"run", "p1", "", std::nullopt, "aborted"}}},
    {"ScannedIds_TakenInOrderOfArrival",
     {{MarkedApplication, "p1"}, {MarkedApplication, "p2"}},
     Scan,
     {ScanLine("UNIT-A"), ScanLine("UNIT-B"), PlugBoard(0), AwaitEvent("id_taken", 1), PlugBoard(1),
      AwaitEvent("verdict", 2)},
     {"p1 ГОДЕН", "p2 ГОДЕН"},
     {{"run", "p1", "UNIT-A", 1, "pass"}, {"run", "p2", "UNIT-B", 1, "pass"}}},
    {"ScannedIdBySlot_GoesToThatSlot",
     {{MarkedApplication, "p1"}, {MarkedApplication, "p2"}},
     Scan,
     {PlugBoard(0), PlugBoard(1), AwaitEvent("waiting_for_id", 2), ScanLine("p2:UNIT-B"),
      AwaitEvent("verdict", 1, "p2"), ScanLine("UNIT-A"), AwaitEvent("verdict", 1, "p1")},
     {"p1 ГОДЕН", "p2 ГОДЕН"},
     {{"run", "p1", "UNIT-A", 1, "pass"}, {"run", "p2", "UNIT-B", 1, "pass"}}},
    {"NoIdScanned_BoardWaitsThenLeaves_NothingRecorded",
     {{MarkedApplication, "p1"}},
     Scan,
     {PlugBoard(0), AwaitEvent("waiting_for_id"), UnplugBoard(0), AwaitEvent("removal")},
     {},
     {}},
    {"KnownUnit_RetestWithNextAttempt",
     {{MarkedApplication, "p1"}},
     Scan,
     {ScanLine("UNIT-OLD"), PlugBoard(0), AwaitEvent("verdict")},
     {"p1 ГОДЕН"},
     {{"run", "p1", "UNIT-OLD", 3, "pass"}},
     0,
     {"UNIT-OLD"}},
    {"SameFindingOnThreeUnits_WearWarning",
     {{MarkedApplication, "p1", kVersion, kDeadOutput},
      {MarkedApplication, "p1", kVersion, kDeadOutput},
      {MarkedApplication, "p1", kVersion, kDeadOutput}},
     Serial,
     {PlugBoard(0), AwaitEvent("verdict", 1), UnplugBoard(0), AwaitEvent("removal", 1),
      PlugBoard(1), AwaitEvent("verdict", 2), UnplugBoard(1), AwaitEvent("removal", 2),
      PlugBoard(2), AwaitEvent("wear")},
     {"p1 БРАК", "p1 БРАК", "p1 БРАК"},
     {{"run", "p1", "EMU1000", 1, "fail"},
      {"run", "p1", "EMU1001", 1, "fail"},
      {"run", "p1", "EMU1002", 1, "fail"}},
     1},
    {"SameUnitRetestedThreeTimes_NoWearWarning",
     {{MarkedApplication, "p1", kVersion, kDeadOutput}},
     Serial,
     {PlugBoard(0), AwaitEvent("verdict", 1), UnplugBoard(0), AwaitEvent("removal", 1),
      PlugBoard(0), AwaitEvent("verdict", 2), UnplugBoard(0), AwaitEvent("removal", 2),
      PlugBoard(0), AwaitEvent("verdict", 3)},
     {"p1 БРАК", "p1 БРАК", "p1 БРАК"},
     {{"run", "p1", "EMU1000", 1, "fail"},
      {"run", "p1", "EMU1000", 1, "fail"},
      {"run", "p1", "EMU1000", 1, "fail"}},
     0},
    // Scans that could mislabel a unit: refused and said, the id on the board as scanned.
    {"Scan_IdAlreadyWaiting_Refused",
     {{MarkedApplication, "p1"}},
     Scan,
     {ScanLine("UNIT-A"), ScanLine("UNIT-A"), PlugBoard(0), AwaitEvent("verdict")},
     {"p1 ГОДЕН"},
     {{"run", "p1", "UNIT-A", 1, "pass"}},
     0,
     {},
     {"scan_refused UNIT-A already waits for a board"}},
    {"Scan_IdOnABoardInASlot_RefusedUntilItLeaves",
     {{MarkedApplication, "p1"}, {MarkedApplication, "p2"}},
     Scan,
     {ScanLine("UNIT-A"), PlugBoard(0), AwaitEvent("verdict", 1, "p1"), ScanLine("UNIT-A"),
      AwaitEvent("scan_refused"), UnplugBoard(0), AwaitEvent("removal"), ScanLine("UNIT-A"),
      PlugBoard(1), AwaitEvent("verdict", 1, "p2")},
     {"p1 ГОДЕН", "p2 ГОДЕН"},
     {{"run", "p1", "UNIT-A", 1, "pass"}, {"run", "p2", "UNIT-A", 1, "pass"}},
     0,
     {},
     {"scan_refused UNIT-A is already on the board in slot p1"}},
    {"Scan_ControlBytesBidiUnknownSlotTooLong_RefusedWhole",
     {{MarkedApplication, "p1"}},
     Scan,
     {ScanLine("\x1b[2JUNIT-A"), ScanLine("UNIT-\u202eA"), ScanLine("ZZ:Q-1"),
      ScanLine(std::string(kScanLineMaxBytes + 1, 'U')), ScanLine("UNIT-A"), PlugBoard(0),
      AwaitEvent("verdict")},
     {"p1 ГОДЕН"},
     {{"run", "p1", "UNIT-A", 1, "pass"}},
     0,
     {},
     {"scan_refused byte 0x1B at 1 is a control character",
      "scan_refused character U+202E at 6 reorders the text", "scan_refused no slot ZZ",
      "scan_refused the line is longer than 256 bytes"}},
    {"Scan_ClearWord_DropsTheWaitingId",
     {{MarkedApplication, "p1"}},
     Scan,
     {ScanLine("UNIT-X"), ScanLine("UNIT-Y"), ScanLine("CLEAR UNIT-X"), ScanLine("CLEAR"),
      ScanLine("UNIT-A"), PlugBoard(0), AwaitEvent("verdict")},
     {"p1 ГОДЕН"},
     {{"run", "p1", "UNIT-A", 1, "pass"}},
     0,
     {},
     {"scan_cleared UNIT-X", "scan_cleared UNIT-Y"}},
    {"Scan_StrayIdExpires_NextBoardWaitsForItsOwn",
     {{MarkedApplication, "p1"}},
     Scan,
     {ScanLine("STRAY"), AwaitEvent("scan_expired"), PlugBoard(0), AwaitEvent("waiting_for_id"),
      ScanLine("UNIT-A"), AwaitEvent("verdict")},
     {"p1 ГОДЕН"},
     {{"run", "p1", "UNIT-A", 1, "pass"}},
     0,
     {},
     {"scan_expired STRAY"},
     std::chrono::milliseconds(200)},
};

class StationSequence : public ::testing::TestWithParam<Case> {};

TEST_P(StationSequence, VerdictsEventsAndRecords) {
  const Case& c = GetParam();
  std::vector<json> events;
  std::vector<Kept> kept;
  {
    StationRun run(c);
    run.play(c.script);
    run.stop();
    events = run.events();
    kept = run.kept();
  }
  std::vector<std::string> verdicts;
  std::vector<std::string> told;
  std::map<std::string, std::string> last_event;  // of each slot
  int wear = 0;
  for (const json& line : events) {
    const std::string name = line["event"];
    if (name == "scan_refused")
      told.push_back(name + " " + line["error"].get<std::string>());
    if (name == "scan_cleared" || name == "scan_expired")
      told.push_back(name + " " + line["dut_id"].get<std::string>());
    if (!line["slot"].get<std::string>().empty())
      last_event[line["slot"]] = name;
    EXPECT_TRUE(line.contains("time") && line.contains("slot") && line.contains("dut_id"))
        << line.dump();
    if (line["event"] == "verdict")
      verdicts.push_back(line["slot"].get<std::string>() + " " +
                         line["verdict"].get<std::string>());
    if (line["event"] == "wear")
      ++wear;
    if (line["event"] == "verdict" && line["verdict"] == "БРАК") {
      EXPECT_FALSE(line["findings"].empty()) << "a rejected unit names its finding";
    }
  }
  std::ranges::stable_sort(verdicts, [](const std::string& a, const std::string& b) {
    return a.substr(0, a.find(' ')) < b.substr(0, b.find(' '));
  });
  EXPECT_EQ(verdicts, c.verdicts);
  std::ranges::stable_sort(kept, [](const Kept& a, const Kept& b) { return a.slot < b.slot; });
  EXPECT_EQ(kept, c.kept);
  EXPECT_EQ(wear, c.wear_warnings);
  ASSERT_EQ(told.size(), c.told.size()) << ::testing::PrintToString(told);
  for (std::size_t i = 0; i < told.size(); ++i)
    EXPECT_NE(told[i].find(c.told[i]), std::string::npos) << told[i];
  // Each slot's last word: it stopped, for a reader that would take silence for a quiet line.
  EXPECT_FALSE(last_event.empty());
  for (const auto& [slot, name] : last_event)
    EXPECT_EQ(name, "stopped") << slot;
}

INSTANTIATE_TEST_SUITE_P(Arrivals, StationSequence, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
