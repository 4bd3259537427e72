// The station against emulated boards that arrive at and leave ports in a scripted order: what
// each slot judges, the events it writes, the records it keeps, the ids it takes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "cli/station_command.h"
#include "cli/station_hook.h"
#include "cli/station_records.h"
#include "cli/stop_request.h"
#include "history/record_spool.h"
#include "sim/emulated_event_source.h"
#include "sim/emulated_hid_platform.h"
#include "sim/harness_fault.h"
#if TV7R45_HISTORY_STORE
#include "tests/support/history_places.h"
#include "tests/support/stalled_store.h"
#endif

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
  std::string harness_fault = {};   // as --simulate-fault takes it; empty for a sound harness
  std::string serial = {};          // empty: the emulator's own
  std::uint32_t update = kVersion;  // the version a flash brings it to
};

// One step of a script.
struct Step {
  enum Kind { Plug, Unplug, Scan, Await, Silence, Stop, Until } kind;
  int board = 0;                     // Plug, Unplug, Silence
  std::string text;                  // Scan: the line; Await: the event's name
  int count = 1;                     // Await: until this many such events were written
  std::string slot = {};             // Await: only the slot's events
  std::function<bool()> until = {};  // Until: looked at again and again until it holds
};

Step PlugBoard(int board) {
  return {Step::Plug, board, ""};
}
Step UnplugBoard(int board) {
  return {Step::Unplug, board, ""};
}
Step AwaitCondition(std::function<bool()> holds) {
  return {Step::Until, 0, "", 1, "", std::move(holds)};
}
// The board stops answering every transfer.
Step SilenceBoard(int board) {
  return {Step::Silence, board, ""};
}
// The station is told to stop (as by SIGTERM), its slots still running.
Step StopStation() {
  return {Step::Stop, 0, ""};
}
Step ScanLine(std::string line) {
  return {Step::Scan, 0, std::move(line)};
}
Step AwaitEvent(std::string name, int count = 1, std::string slot = {}) {
  return {Step::Await, 0, std::move(name), count, std::move(slot)};
}

// A record kept, as the history would take it. Its attempt is left to the store, which counts
// it from what it holds when the record arrives.
struct Kept {
  std::string kind;  // "run" or "flash"
  std::string slot;
  std::string dut_id;
  std::string outcome;  // run: its result word; flash: verified or failed

  bool operator==(const Kept&) const = default;
};

void PrintTo(const Kept& k, std::ostream* os) {
  *os << k.kind << " " << k.slot << " " << k.dut_id << " " << k.outcome;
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
  // The attempt the retest event announces; none: no retest told.
  std::optional<int> retest_attempt = std::nullopt;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

// What a station run may have besides the test's own record list and look-up: the history's
// own writer and look-up, and a hook.
struct Extras {
  std::optional<std::string> history_uri = std::nullopt;  // records through StationRecords
  std::string spool_folder = {};
  UnitRunsLookup lookup = {};  // replaces the test's look-up when given
  std::vector<std::string> hook = {};
  std::chrono::milliseconds hook_limit{kGiveUp};
};

// The station run in a thread of its own, over an emulated platform.
class StationRun {
 public:
  explicit StationRun(const Case& c, Extras extras = {})
      : output_(console_, *events_, ScreenSettings{}), scan_expiry_(c.scan_expiry) {
    for (const Board& board : c.boards) {
      const auto id = hid_.add_board(board.kind, false);
      hid_.set_port(id, board.port);
      hid_.board(id).set_app_version(board.version);
      hid_.board(id).set_update_version(board.update);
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
    RecordKeeper keeper{
        .run =
            [this](const TestReport& report) {
              const std::lock_guard guard(mutex_);
              EXPECT_FALSE(report.origin.attempt) << "the store counts the attempt";
              kept_.push_back({"run", report.origin.slot.value_or(""), report.dut_id,
                               std::string(ToText(report.outcome))});
            },
        .flash =
            [this](const FlashReport& report, const FlashSettings&,
                   std::chrono::system_clock::time_point) {
              const std::lock_guard guard(mutex_);
              kept_.push_back({"flash", report.origin.slot.value_or(""), report.dut_id,
                               report.failure ? "failed" : "verified"});
            }};
    if (extras.history_uri) {
      records_.emplace(true, *extras.history_uri, true, console_, extras.spool_folder);
      keeper = RecordKeeper{.run = [this](TestReport report) { records_->keep_run(report); },
                            .flash =
                                [this](const FlashReport& report, const FlashSettings& flashed,
                                       std::chrono::system_clock::time_point started) {
                                  records_->keep_flash(report, flashed, started);
                                }};
    }
    if (!extras.hook.empty()) {
      hook_.emplace(
          extras.hook, extras.hook_limit,
          [this](const std::string& slot, const std::string& dut_id, const std::string& why) {
            output_.event(slot, dut_id, "hook_failed", {{"error", why}}, why);
          });
    }
    // A look-up may outlive the station: it owns what it reads.
    UnitRunsLookup known_lookup = [known = c.known_units](const std::string& id,
                                                          HistoryTime) -> std::optional<UnitRuns> {
      UnitRuns runs;
      if (std::ranges::find(known, id) != known.end()) {
        runs.runs = 2;
        runs.last_result = RunResult::Fail;
        runs.last_finished = std::chrono::system_clock::now();
      }
      return runs;
    };
    shared_.emplace(settings_, output_, presence_, ids_,
                    extras.lookup ? std::move(extras.lookup) : std::move(known_lookup),
                    std::move(keeper));
    if (hook_) {
      shared_->on_verdict(
          [this](const std::string& slot, const std::string& dut_id,
                 const StationEvents::Json& record) { hook_->run(slot, dut_id, record.dump()); });
    }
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
    // The records and the hooks still waiting go before the station's end returns.
    hook_.reset();
    records_.reset();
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
        case Step::Silence:
          hid_.board(step.board).set_silent(true);
          break;
        case Step::Stop:
          RequestStop(true);
          break;
        case Step::Until: {
          const auto give_up = std::chrono::steady_clock::now() + kGiveUp;
          while (!step.until() && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
          ASSERT_TRUE(step.until()) << "a condition never held";
          break;
        }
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
  std::optional<StationRecords> records_;
  std::optional<VerdictHook> hook_;
  std::thread thread_;
};

// Every event of this name, in the order written.
std::vector<json> EventsNamed(const std::vector<json>& events, const std::string& name) {
  std::vector<json> named;
  for (const json& line : events)
    if (line["event"] == name)
      named.push_back(line);
  return named;
}

// A gate that look-ups or hooks wait at until the test opens it.
class Gate {
 public:
  void open() {
    {
      const std::lock_guard guard(mutex_);
      open_ = true;
    }
    opened_.notify_all();
  }
  void pass() {
    std::unique_lock lock(mutex_);
    opened_.wait(lock, [this] { return open_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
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
     {{"flash", "p1", "", "verified"}, {"run", "p1", "", "pass"}}},
    {"Bootloader_ComesBackOtherVersion_NotFlashedRecorded",
     {{Bootloader, "p1", kVersion, "", "", kOtherVersion}},
     None,
     {PlugBoard(0), AwaitEvent("verdict")},
     {"p1 flash failed"},
     {{"flash", "p1", "", "failed"}, {"run", "p1", "", "not_flashed"}}},
    {"OtherVersion_WrongFirmwareUntested",
     {{MarkedApplication, "p1", kOtherVersion}},
     None,
     {PlugBoard(0), AwaitEvent("verdict")},
     {"p1 wrong firmware"},
     {{"run", "p1", "", "wrong_firmware"}}},
    {"HarnessFault_RejectedWithFinding",
     {{MarkedApplication, "p1", kVersion, kDeadOutput}},
     Serial,
     {PlugBoard(0), AwaitEvent("verdict")},
     {"p1 БРАК"},
     {{"run", "p1", "EMU1000", "fail"}}},
    {"RemovedMidRun_RecordedRemoved",
     {{MarkedApplication, "p1"}},
     None,
     {PlugBoard(0), AwaitEvent("step", 3), UnplugBoard(0), AwaitEvent("verdict")},
     {"p1 removed mid-run"},
     {{"run", "p1", "", "removed"}}},
    {"SilentMidRun_BoardLostRecorded",
     {{MarkedApplication, "p1"}},
     None,
     {PlugBoard(0), AwaitEvent("step", 3), SilenceBoard(0), AwaitEvent("verdict")},
     {"p1 board lost"},
     {{"run", "p1", "", "lost"}}},
    // A stop while the slot waits for its board's answer: the slot still judges the board.
    {"StopWhileWaitingForSilentBoard_BoardLostRecorded",
     {{MarkedApplication, "p1"}},
     None,
     {PlugBoard(0), AwaitEvent("step", 3), SilenceBoard(0), StopStation(), AwaitEvent("verdict")},
     {"p1 board lost"},
     {{"run", "p1", "", "lost"}}},
    {"StopAfterRemovalMidRun_RemovedAndRemovalTold",
     {{MarkedApplication, "p1"}},
     None,
     {PlugBoard(0), AwaitEvent("step", 3), UnplugBoard(0), StopStation(), AwaitEvent("verdict"),
      AwaitEvent("removal")},
     {"p1 removed mid-run"},
     {{"run", "p1", "", "removed"}}},
    {"ScannedIds_TakenInOrderOfArrival",
     {{MarkedApplication, "p1"}, {MarkedApplication, "p2"}},
     Scan,
     {ScanLine("UNIT-A"), ScanLine("UNIT-B"), PlugBoard(0), AwaitEvent("id_taken", 1), PlugBoard(1),
      AwaitEvent("verdict", 2)},
     {"p1 ГОДЕН", "p2 ГОДЕН"},
     {{"run", "p1", "UNIT-A", "pass"}, {"run", "p2", "UNIT-B", "pass"}}},
    {"ScannedIdBySlot_GoesToThatSlot",
     {{MarkedApplication, "p1"}, {MarkedApplication, "p2"}},
     Scan,
     {PlugBoard(0), PlugBoard(1), AwaitEvent("waiting_for_id", 2), ScanLine("p2:UNIT-B"),
      AwaitEvent("verdict", 1, "p2"), ScanLine("UNIT-A"), AwaitEvent("verdict", 1, "p1")},
     {"p1 ГОДЕН", "p2 ГОДЕН"},
     {{"run", "p1", "UNIT-A", "pass"}, {"run", "p2", "UNIT-B", "pass"}}},
    {"NoIdScanned_BoardWaitsThenLeaves_NothingRecorded",
     {{MarkedApplication, "p1"}},
     Scan,
     {PlugBoard(0), AwaitEvent("waiting_for_id"), UnplugBoard(0), AwaitEvent("removal")},
     {},
     {}},
    {"KnownUnit_RetestWithNextAttempt",
     {{MarkedApplication, "p1"}},
     Scan,
     {ScanLine("UNIT-OLD"), PlugBoard(0), AwaitEvent("verdict"), AwaitEvent("retest")},
     {"p1 ГОДЕН"},
     {{"run", "p1", "UNIT-OLD", "pass"}},
     0,
     {"UNIT-OLD"},
     {},
     kDefaultScanExpiry,
     3},
    {"SameFindingOnThreeUnits_WearWarning",
     {{MarkedApplication, "p1", kVersion, kDeadOutput},
      {MarkedApplication, "p1", kVersion, kDeadOutput},
      {MarkedApplication, "p1", kVersion, kDeadOutput}},
     Serial,
     {PlugBoard(0), AwaitEvent("verdict", 1), UnplugBoard(0), AwaitEvent("removal", 1),
      PlugBoard(1), AwaitEvent("verdict", 2), UnplugBoard(1), AwaitEvent("removal", 2),
      PlugBoard(2), AwaitEvent("wear")},
     {"p1 БРАК", "p1 БРАК", "p1 БРАК"},
     {{"run", "p1", "EMU1000", "fail"},
      {"run", "p1", "EMU1001", "fail"},
      {"run", "p1", "EMU1002", "fail"}},
     1},
    {"SameUnitRetestedThreeTimes_NoWearWarning",
     {{MarkedApplication, "p1", kVersion, kDeadOutput}},
     Serial,
     {PlugBoard(0), AwaitEvent("verdict", 1), UnplugBoard(0), AwaitEvent("removal", 1),
      PlugBoard(0), AwaitEvent("verdict", 2), UnplugBoard(0), AwaitEvent("removal", 2),
      PlugBoard(0), AwaitEvent("verdict", 3)},
     {"p1 БРАК", "p1 БРАК", "p1 БРАК"},
     {{"run", "p1", "EMU1000", "fail"},
      {"run", "p1", "EMU1000", "fail"},
      {"run", "p1", "EMU1000", "fail"}},
     0},
    // Scans that could mislabel a unit: refused and said, the id on the board as scanned.
    {"Scan_IdAlreadyWaiting_Refused",
     {{MarkedApplication, "p1"}},
     Scan,
     {ScanLine("UNIT-A"), ScanLine("UNIT-A"), PlugBoard(0), AwaitEvent("verdict")},
     {"p1 ГОДЕН"},
     {{"run", "p1", "UNIT-A", "pass"}},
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
     {{"run", "p1", "UNIT-A", "pass"}, {"run", "p2", "UNIT-A", "pass"}},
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
     {{"run", "p1", "UNIT-A", "pass"}},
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
     {{"run", "p1", "UNIT-A", "pass"}},
     0,
     {},
     {"scan_cleared UNIT-X", "scan_cleared UNIT-Y"}},
    {"Scan_StrayIdExpires_NextBoardWaitsForItsOwn",
     {{MarkedApplication, "p1"}},
     Scan,
     {ScanLine("STRAY"), AwaitEvent("scan_expired"), PlugBoard(0), AwaitEvent("waiting_for_id"),
      ScanLine("UNIT-A"), AwaitEvent("verdict")},
     {"p1 ГОДЕН"},
     {{"run", "p1", "UNIT-A", "pass"}},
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
  std::optional<int> retest;
  for (const json& line : events) {
    const std::string name = line["event"];
    if (name == "scan_refused")
      told.push_back(name + " " + line["error"].get<std::string>());
    if (name == "scan_cleared" || name == "scan_expired")
      told.push_back(name + " " + line["dut_id"].get<std::string>());
    if (!line["slot"].get<std::string>().empty())
      last_event[line["slot"]] = name;
    if (line["event"] == "retest")
      retest = line["attempt"].get<int>();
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
  EXPECT_EQ(retest, c.retest_attempt);
}

INSTANTIATE_TEST_SUITE_P(Arrivals, StationSequence, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace

#if TV7R45_HISTORY_STORE
namespace {

Case Slots(int count) {
  Case c{"slots", {}, Serial, {}, {}, {}};
  for (int i = 0; i < count; ++i) {
    c.boards.push_back({MarkedApplication, "p" + std::to_string(i + 1)});
    c.script.push_back(PlugBoard(i));
  }
  c.script.push_back(AwaitEvent("verdict", count));
  return c;
}

// A store that accepts connections and never answers holds up no slot: every slot of several
// reaches its verdict while no look-up has been answered (the look-ups wait at a gate that opens
// only after the verdicts, then on the store itself), and every record is kept in the spool while
// the store still holds the writer (its limit outlasts the test).
TEST(StationStore, StalledStore_EverySlotJudged_RecordsSpooled) {
  constexpr int kSlots = 4;
  StalledStore stalled(std::chrono::seconds(600));
  TempFolder spool;
  auto gate = std::make_shared<Gate>();
  auto asked = std::make_shared<std::atomic<int>>(0);
  const UnitRunsLookup store_lookup = HistoryLookup(true, stalled.uri());
  Extras extras;
  extras.history_uri = stalled.uri();
  extras.spool_folder = spool.path();
  extras.lookup = [gate, asked, store_lookup](const std::string& id, HistoryTime before) {
    ++*asked;
    gate->pass();
    return store_lookup(id, before);
  };
  std::vector<json> events;
  {
    Case c = Slots(kSlots);
    c.script.push_back(AwaitCondition([&] {
      auto waiting = RecordSpool::Waiting(stalled.uri(), spool.path());
      return waiting.ok() && waiting.value() == static_cast<std::size_t>(kSlots);
    }));
    StationRun run(c, extras);
    run.play(c.script);
    events = run.events();
    gate->open();
    // What still waits on the store now fails at once, and the station ends.
    stalled.release();
  }
  const std::vector<json> verdicts = EventsNamed(events, "verdict");
  ASSERT_EQ(verdicts.size(), static_cast<std::size_t>(kSlots));
  for (const json& verdict : verdicts)
    EXPECT_EQ(verdict["verdict"], "ГОДЕН") << verdict.dump();
  EXPECT_EQ(asked->load(), kSlots) << "each slot asked for its own unit";
  EXPECT_TRUE(EventsNamed(events, "retest").empty());
  EXPECT_GE(stalled.connections(), 1) << "the records were offered to the store";
  auto waiting = RecordSpool::Waiting(stalled.uri(), spool.path());
  ASSERT_TRUE(waiting.ok()) << waiting.error().message;
  EXPECT_EQ(waiting.value(), static_cast<std::size_t>(kSlots));
}

// A store that answers: every verdict kind is a record of its unit, with its attempt counted
// where it is kept, and a retest told when the store knows the unit.
TEST(StationStore, EveryVerdictKind_RecordedWithItsAttempt) {
  TempFolder folder;
  const std::string store = folder.path() + "/history.sqlite";
  Extras extras;
  extras.history_uri = store;
  extras.spool_folder = folder.path() + "/spool";
  extras.lookup = HistoryLookup(true, store);
  const Case c{
      "kinds",
      {{MarkedApplication, "p1", kVersion, "", "U-1"},
       {MarkedApplication, "p1", kOtherVersion, "", "U-1"},
       {Bootloader, "p2", kVersion, "", "U-2", kOtherVersion},
       {MarkedApplication, "p3", kVersion, kDeadOutput, "U-3"}},
      Serial,
      {PlugBoard(1), AwaitEvent("verdict", 1, "p1"), UnplugBoard(1), AwaitEvent("removal", 1, "p1"),
       // The first record is kept before the unit comes back (records go on their own).
       AwaitCondition([&store] {
         auto kept = OpenHistoryStore(store, HistoryAccess::ReadOnly);
         return kept.ok() && kept.value()->unit_runs("U-1").ok() &&
                kept.value()->unit_runs("U-1").value().runs == 1;
       }),
       PlugBoard(0), AwaitEvent("verdict", 2, "p1"), AwaitEvent("retest", 1, "p1"), PlugBoard(2),
       AwaitEvent("verdict", 1, "p2"), PlugBoard(3), AwaitEvent("verdict", 1, "p3")},
      {},
      {}};
  std::vector<json> events;
  {
    StationRun run(c, extras);
    run.play(c.script);
    events = run.events();
  }
  const std::vector<json> retests = EventsNamed(events, "retest");
  ASSERT_EQ(retests.size(), 1u) << json(events).dump(1);
  EXPECT_EQ(retests[0]["dut_id"], "U-1");
  EXPECT_EQ(retests[0]["last_result"], "wrong_firmware");
  EXPECT_EQ(retests[0]["attempt"], 2);

  auto opened = OpenHistoryStore(store, HistoryAccess::ReadOnly);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  auto runs = opened.value()->query_runs({.oldest_first = true, .without_steps = true});
  ASSERT_TRUE(runs.ok()) << runs.error().message;
  std::vector<std::string> kept;
  for (const SelfTestRun& run : runs.value())
    kept.push_back(run.dut_id.value_or("-") + " " + std::string(ResultText(run)) + " " +
                   (run.attempt ? std::to_string(*run.attempt) : "-"));
  std::ranges::sort(kept);
  EXPECT_EQ(kept, (std::vector<std::string>{"U-1 pass 2", "U-1 wrong_firmware 1",
                                            "U-2 not_flashed 1", "U-3 fail 1"}));
  auto summary = opened.value()->summary({.include_simulated = true});
  ASSERT_TRUE(summary.ok()) << summary.error().message;
  EXPECT_EQ(summary.value().total.units, 3u) << "as the station's footer counts them";
  EXPECT_EQ(summary.value().total.final_pass_units, 1u);
  EXPECT_EQ(summary.value().total.wrong_firmware_runs, 1u);
  EXPECT_EQ(summary.value().total.not_flashed_runs, 1u);
}

// The hook runs for every verdict with the record on its standard input; one that fails or
// outlives its limit is an event, and the slots never wait for it.
#ifndef _WIN32
TEST(StationHook, Record_OnStandardInput_SlotsNotHeld) {
  TempFolder folder;
  const std::string gate = folder.path() + "/gate";
  const std::string out = folder.path() + "/records";
  Extras extras;
  // Each run waits until the test makes the gate file, while the slots go on.
  extras.hook = {
      "/bin/sh", "-c", "cat >> \"$1\"; echo >> \"$1\"; while [ ! -e \"$2\" ]; do sleep 0.01; done",
      "hook",    out,  gate};
  const Case c{"hook",
               {{MarkedApplication, "p1", kVersion, "", "U-1"},
                {MarkedApplication, "p1", kOtherVersion, "", "U-2"}},
               Serial,
               {PlugBoard(0), AwaitEvent("verdict", 1), UnplugBoard(0), AwaitEvent("removal", 1),
                PlugBoard(1), AwaitEvent("verdict", 2)},
               {},
               {}};
  std::vector<json> events;
  {
    StationRun run(c, extras);
    run.play(c.script);
    events = run.events();
    std::ofstream(gate) << "open\n";
  }
  EXPECT_TRUE(EventsNamed(events, "hook_failed").empty());
  std::ifstream records(out);
  std::vector<json> given;
  for (std::string line; std::getline(records, line);)
    if (!line.empty())
      given.push_back(json::parse(line));
  ASSERT_EQ(given.size(), 2u);
  EXPECT_EQ(given[0]["dut_id"], "U-1");
  EXPECT_EQ(given[0]["verdict"], "ГОДЕН");
  EXPECT_EQ(given[0]["result"], "pass");
  EXPECT_EQ(given[0]["station"], "line-3");
  EXPECT_EQ(given[0]["slot"], "p1");
  EXPECT_EQ(given[1]["dut_id"], "U-2");
  EXPECT_EQ(given[1]["result"], "wrong_firmware");
  EXPECT_EQ(given[1]["expected"], "1.0.7");
}

TEST(StationHook, FailingOrSlowHook_AnEventWithWhy_RecordStands) {
  struct HookCase {
    const char* name;
    std::vector<std::string> command;
    std::chrono::milliseconds limit;
    std::string why;
  };
  const HookCase cases[] = {
      {"fails",
       {"/bin/sh", "-c", "echo no label printer >&2; exit 3"},
       kGiveUp,
       "it ended with status 3: no label printer"},
      {"too slow",
       {"/bin/sh", "-c", "exec sleep 600"},
       std::chrono::milliseconds(300),
       "did not end within 300 ms and was killed"},
      {"not there", {"/nonexistent/tv7r45-hook"}, kGiveUp, "could not be started"},
  };
  for (const HookCase& hc : cases) {
    SCOPED_TRACE(hc.name);
    Extras extras;
    extras.hook = hc.command;
    extras.hook_limit = hc.limit;
    const Case c{"hook", {{MarkedApplication, "p1"}},
                 Serial, {PlugBoard(0), AwaitEvent("verdict"), AwaitEvent("hook_failed")},
                 {},     {}};
    std::vector<json> events;
    std::vector<Kept> kept;
    {
      StationRun run(c, extras);
      run.play(c.script);
      events = run.events();
      kept = run.kept();
    }
    const std::vector<json> failed = EventsNamed(events, "hook_failed");
    ASSERT_EQ(failed.size(), 1u);
    EXPECT_EQ(failed[0]["slot"], "p1");
    EXPECT_NE(failed[0]["error"].get<std::string>().find(hc.why), std::string::npos)
        << failed[0].dump();
    EXPECT_EQ(kept, (std::vector<Kept>{{"run", "p1", "EMU1000", "pass"}}));
  }
}

#endif  // _WIN32

}  // namespace
#endif  // TV7R45_HISTORY_STORE
