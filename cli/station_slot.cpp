#include "cli/station_slot.h"

#include <algorithm>

#include "base/iso_time.h"
#include "board/diagnosis.h"
#include "board/poll.h"
#include "cli/board_access.h"
#include "cli/reports.h"
#include "cli/stop_request.h"
#include "device/version_word.h"

namespace {

using Clock = std::chrono::steady_clock;
using Json = StationEvents::Json;

// Waits are cut into slices so that a stop is heard at once.
constexpr std::chrono::milliseconds kWaitSlice{100};
// Flash progress goes out as an event at every this many percent, not at every block.
constexpr int kProgressEventEvery = 25;
// Before its verdict a slot waits this long at most for the store to say whether its unit is a
// retest; an answer that comes later is still told while the board is in the slot.
constexpr std::chrono::milliseconds kAnswerWait{20};

// The record's word for a verdict shown; none for a slot's fault, which judges no unit.
std::optional<RunResult> RecordedResult(SlotPhase phase) {
  switch (phase) {
    case SlotPhase::Passed:
      return RunResult::Pass;
    case SlotPhase::Failed:
      return RunResult::Fail;
    case SlotPhase::WrongFirmware:
      return RunResult::WrongFirmware;
    case SlotPhase::NotFlashed:
      return RunResult::NotFlashed;
    case SlotPhase::RemovedMidRun:
      return RunResult::Removed;
    case SlotPhase::Lost:
      return RunResult::Lost;
    default:
      return std::nullopt;
  }
}

// The slot's row with nothing of its last board left but the harness warning.
SlotRow ReadyRow(const SlotRow& row) {
  SlotRow ready;
  ready.slot = row.slot;
  ready.harness_suspect = row.harness_suspect;
  return ready;
}

// The board as the slot knows it: the same path and serial.
bool SameBoard(const PresentBoard& a, const PresentBoard& b) {
  return a.path == b.path && a.serial == b.serial;
}

std::string VersionText(const std::optional<std::uint32_t>& version) {
  return version ? PlainVersionText(*version) : "-";
}

Json OrNull(const std::optional<std::string>& text) {
  return text ? Json(*text) : Json(nullptr);
}

// One board's time in the slot, from its arrival to its removal.
class SlotVisit {
 public:
  SlotVisit(const std::string& slot, StationShared& shared, PresentBoard board)
      : slot_(slot), shared_(shared), board_(std::move(board)) {}

  void run();

 private:
  const StationSettings& settings() const { return shared_.settings; }
  void show(const std::function<void(SlotRow&)>& change) { shared_.output.update(slot_, change); }
  void tell(const std::string& name, const Json& fields, const std::string& text) {
    shared_.output.event(slot_, dut_id_, name, fields, text);
  }
  // The board in the slot now, if it is still this one.
  bool still_here() const {
    const auto now = shared_.presence.board(slot_);
    return now && SameBoard(*now, board_);
  }
  // Ends the visit with the verdict shown: a phase and its detail.
  void judge(SlotPhase phase, const std::string& detail, const Json& fields);
  // Records a unit judged without a self-test (or whose run never began) as a run of its word.
  void keep_verdict(RunResult result, const std::string& why);
  // Whether the board is still plugged in, asked of the system itself (the slots' view stops
  // changing once the station stops).
  bool still_plugged() const;
  // Tells a retest when the store has said so, waiting at most `wait` for its answer.
  void hear_history(std::chrono::milliseconds wait);

  std::optional<BoardStatus> identify();
  bool take_id();
  // Flashes the board in its bootloader; true when it came back running the expected version.
  bool flash();
  CliResult<> send_image(FlashReport& report);
  CliResult<std::uint32_t> await_application(const std::string& serial);
  void test();
  void await_removal();

  const std::string& slot_;
  StationShared& shared_;
  PresentBoard board_;
  BoardStatus status_;
  std::string dut_id_;
  RecordOrigin origin_;
  std::chrono::system_clock::time_point arrived_ = std::chrono::system_clock::now();
  PendingRuns history_;
};

std::optional<BoardStatus> SlotVisit::identify() {
  show([&](SlotRow& row) {
    row = ReadyRow(row);
    row.phase = SlotPhase::Identifying;
    row.serial = board_.serial;
  });
  BoardRecords records;
  if (const CliResult<> opened = OpenBoard(board_, records); !opened) {
    tell("arrival", {{"serial", board_.serial}, {"port", board_.port}, {"path", board_.path}},
         shared_.output.text(ScreenWord::Arrival, {board_.serial, "-", "-"}));
    judge(SlotPhase::Fault, opened.error().message, {{"error", opened.error().message}});
    return std::nullopt;
  }
  BoardStatus status = ReadStatus(board_, records);
  tell("arrival",
       {{"serial", board_.serial},
        {"port", board_.port},
        {"path", board_.path},
        {"firmware", ReportWord(*status.firmware)},
        {"version", VersionText(status.app_version)}},
       shared_.output.text(ScreenWord::Arrival, {board_.serial, ReportWord(*status.firmware),
                                                 VersionText(status.app_version)}));
  return status;
}

bool SlotVisit::take_id() {
  switch (settings().ids) {
    case DutIdSource::None:
      return true;
    case DutIdSource::Serial:
      if (const auto problem = DutIdProblem(board_.serial)) {
        judge(SlotPhase::Fault, "no usable serial for an id: " + *problem, {});
        return false;
      }
      dut_id_ = board_.serial;
      break;
    case DutIdSource::Scan: {
      show([](SlotRow& row) { row.phase = SlotPhase::WaitingForId; });
      tell("waiting_for_id", {}, shared_.output.text(ScreenWord::WaitingForId));
      std::optional<std::string> id;
      while (!id && !StopRequested() && still_here())
        id = shared_.ids.take(slot_, kWaitSlice);
      if (!id) {
        shared_.ids.withdraw(slot_);
        return false;
      }
      dut_id_ = std::move(*id);
      break;
    }
  }
  show([&](SlotRow& row) { row.dut_id = dut_id_; });
  tell("id_taken", {{"source", settings().ids == DutIdSource::Scan ? "scan" : "serial"}},
       shared_.output.text(ScreenWord::IdTaken, {dut_id_}));
  // Asked now and heard when it comes: the slot goes on at once.
  history_ = shared_.look_up(dut_id_, arrived_);
  return true;
}

void SlotVisit::hear_history(std::chrono::milliseconds wait) {
  if (!history_.pending())
    return;
  const std::optional<UnitRuns> runs = history_.take(wait);
  if (!runs || runs->runs == 0)
    return;
  // The record itself learns its attempt where it is kept, from all the store then holds.
  const int attempt = static_cast<int>(runs->runs + 1);
  show([&](SlotRow& row) { row.attempt = attempt; });
  const std::optional<std::string> last =
      runs->last_result ? std::optional(std::string(ToText(*runs->last_result))) : std::nullopt;
  const std::optional<std::string> finished =
      runs->last_finished ? std::optional(FormatIsoTime(*runs->last_finished)) : std::nullopt;
  tell("retest",
       {{"runs", runs->runs},
        {"last_result", OrNull(last)},
        {"last_finished", OrNull(finished)},
        {"attempt", attempt}},
       shared_.output.text(
           ScreenWord::Retest,
           {std::to_string(runs->runs), last.value_or("-") + (finished ? " " + *finished : ""),
            std::to_string(attempt)}));
}

CliResult<> SlotVisit::send_image(FlashReport& report) {
  BoardRecords records;
  if (CliResult<> opened = OpenBoard(board_, records); !opened)
    return opened;
  if (!records.boot().connected)
    return Failure{ExitCode::NoBoard, "the board left its bootloader before the upload"};
  report.path = board_.path;
  int told = -1;
  return SendWholeImage(settings().image, records.handle(), board_.path, [&](int position) {
    show([&](SlotRow& row) {
      row.phase = SlotPhase::Flashing;
      row.percent = position;
    });
    hear_history(std::chrono::milliseconds(0));
    if (position / kProgressEventEvery != told / kProgressEventEvery || told < 0) {
      told = position;
      SlotRow shown;
      shown.phase = SlotPhase::Flashing;
      shown.percent = position;
      tell("flash_progress", {{"percent", position}}, shared_.output.state_text(shown));
    }
  });
}

CliResult<std::uint32_t> SlotVisit::await_application(const std::string& serial) {
  const auto deadline = Clock::now() + settings().flash_timeout;
  bool still_bootloader = false;
  std::uint64_t seen = shared_.presence.changes();
  for (;;) {
    if (StopRequested())
      return StoppedUnverified(board_.path);
    // The board restarts: a removal and an arrival at the same port, not a new unit.
    const auto now = shared_.presence.board(slot_);
    if (now && (serial.empty() || now->serial == serial)) {
      const CliResult<std::optional<std::uint32_t>> version =
          ReadReturnedVersion(*now, still_bootloader);
      if (!version)
        return version.error();
      if (version.value()) {
        board_ = *now;
        if (*version.value() != settings().expected_version)
          return ReturnedWithVersion(*version.value(), settings().expected_version);
        return *version.value();
      }
    }
    if (Clock::now() >= deadline)
      return NotReturned(still_bootloader, settings().flash_timeout);
    seen = shared_.presence.wait_change(seen, kWaitSlice);
  }
}

bool SlotVisit::flash() {
  FlashReport report;
  report.serial = board_.serial;
  report.dut_id = dut_id_;
  report.origin = origin_;
  const auto started = std::chrono::system_clock::now();
  const auto started_steady = Clock::now();
  show([](SlotRow& row) {
    row.phase = SlotPhase::Flashing;
    row.percent = 0;
  });
  if (CliResult<> sent = send_image(report); !sent) {
    report.failure = sent.error();
  } else if (CliResult<std::uint32_t> verified = await_application(report.serial); !verified) {
    report.failure = verified.error();
  } else {
    report.found_version = verified.value();
  }
  report.duration = Clock::now() - started_steady;
  FlashSettings flashed;
  flashed.image = settings().image;
  flashed.expected_version = settings().expected_version;
  if (!report.path.empty())
    shared_.keep_flash(report, flashed, started);
  tell("flash_result",
       {{"verified", !report.failure},
        {"version", VersionText(report.found_version)},
        {"error", report.failure ? Json(report.failure->message) : Json(nullptr)}},
       report.failure
           ? shared_.output.text(ScreenWord::NotFlashed) + ": " + report.failure->message
           : shared_.output.text(ScreenWord::FlashVerified, {VersionText(report.found_version)}));
  if (report.failure) {
    // A stop that cut the wait for the board's return judges nothing; any other failure does.
    if (report.failure->code != ExitCode::Interrupted) {
      keep_verdict(RunResult::NotFlashed, report.failure->message);
      judge(SlotPhase::NotFlashed, report.failure->message, {{"error", report.failure->message}});
    }
    return false;
  }
  return true;
}

void SlotVisit::keep_verdict(RunResult result, const std::string& why) {
  TestReport report;
  report.board = status_;
  if (report.board.path.empty())
    report.board = BoardStatus(board_);
  report.dut_id = dut_id_;
  report.started = arrived_;
  report.finished = std::chrono::system_clock::now();
  report.settle_ms = static_cast<int>(settings().settle.count());
  report.coverage = RunCoverage::Plan;
  report.repetitions = 0;
  report.outcome = result;
  report.failure = Failure{ExitCode::TestFailed, why};
  report.origin = origin_;
  shared_.keep_run(std::move(report));
}

bool SlotVisit::still_plugged() const {
  if (!StopRequested())
    return still_here();
  const std::vector<PresentBoard> boards = PresentBoards();
  return std::ranges::any_of(boards, [&](const PresentBoard& b) { return SameBoard(b, board_); });
}

void SlotVisit::judge(SlotPhase phase, const std::string& detail, const Json& fields) {
  hear_history(kAnswerWait);
  show([&](SlotRow& row) {
    row.phase = phase;
    row.detail = detail;
  });
  SlotRow shown;
  shown.phase = phase;
  shown.detail = detail;
  Json verdict = {{"verdict", WordOf(kVerdictEventWords, phase)}};
  for (const auto& [key, value] : fields.items())
    verdict[key] = value;
  tell("verdict", verdict, shared_.output.state_text(shown));
  Json record = {{"station", settings().station},
                 {"operator", OrNull(settings().operator_name)},
                 {"slot", slot_},
                 {"dut_id", dut_id_.empty() ? Json(nullptr) : Json(dut_id_)},
                 {"serial", board_.serial},
                 {"port", board_.port},
                 {"time", FormatIsoTime(std::chrono::system_clock::now())}};
  const std::optional<RunResult> result = RecordedResult(phase);
  record["result"] = result ? Json(std::string(ToText(*result))) : Json(nullptr);
  for (const auto& [key, value] : verdict.items())
    record[key] = value;
  shared_.tell_verdict(slot_, dut_id_, record);
  const bool judged = phase == SlotPhase::Passed || phase == SlotPhase::Failed ||
                      phase == SlotPhase::WrongFirmware || phase == SlotPhase::NotFlashed;
  if (judged)
    shared_.output.count(phase == SlotPhase::Passed);
}

Json FindingsJson(const std::vector<Finding>& findings) {
  Json list = Json::array();
  for (const Finding& finding : findings) {
    list.push_back({{"kind", FindingKindName(finding.kind)},
                    {"key", FindingKey(finding)},
                    {"steps", finding.steps},
                    {"text", finding.text}});
  }
  return list;
}

void SlotVisit::test() {
  show([](SlotRow& row) {
    row.phase = SlotPhase::Testing;
    row.step = 1;
  });
  TestSettings test_settings;
  test_settings.settle = settings().settle;
  test_settings.dut_id = dut_id_;
  TestReport report = RunSelfTest(board_, test_settings, [&](const StepRecord& step) {
    hear_history(std::chrono::milliseconds(0));
    show([&](SlotRow& row) { row.step = std::min(step.n + 1, static_cast<int>(kTestStepCount)); });
    tell("step", {{"step", step.n}, {"passed", step.passed}},
         shared_.output.text(step.passed ? ScreenWord::StepPassed : ScreenWord::StepFailed,
                             {std::to_string(step.n)}));
  });
  report.origin = origin_;
  if (report.outcome == RunResult::Aborted) {
    // A stop cut short a run whose board still answers: no verdict. A board that went, or that
    // did not answer as the run ended (a stop while the slot waited for its answer included),
    // is judged so.
    const bool plugged = still_plugged();
    if (report.interrupted && plugged && report.final_state) {
      shared_.keep_run(std::move(report));
      return;
    }
    report.outcome = plugged ? RunResult::Lost : RunResult::Removed;
  }
  const RunResult outcome = report.outcome;
  const std::vector<Finding> diagnosis = report.diagnosis;
  const std::string why = report.failure       ? report.failure->message
                          : report.interrupted ? "no answer when the station stopped"
                                               : "aborted";
  shared_.keep_run(std::move(report));
  const Json findings = FindingsJson(diagnosis);
  switch (outcome) {
    case RunResult::Pass:
      judge(SlotPhase::Passed, "", {{"findings", findings}});
      break;
    case RunResult::Fail:
      judge(SlotPhase::Failed, diagnosis.empty() ? "" : diagnosis.front().text,
            {{"findings", findings}});
      break;
    default:
      judge(outcome == RunResult::Lost ? SlotPhase::Lost : SlotPhase::RemovedMidRun, why,
            {{"error", why}});
      return;
  }
  std::vector<std::string> keys;
  const std::string unit = dut_id_.empty() ? board_.serial : dut_id_;
  if (shared_.watch_wear(slot_, unit, diagnosis, keys)) {
    tell("wear", {{"findings", keys}}, shared_.output.text(ScreenWord::Wear));
  }
  const bool suspect = !keys.empty();
  show([&](SlotRow& row) { row.harness_suspect = suspect; });
}

void SlotVisit::await_removal() {
  std::uint64_t seen = shared_.presence.changes();
  while (!StopRequested() && still_here()) {
    hear_history(std::chrono::milliseconds(0));
    seen = shared_.presence.wait_change(seen, kWaitSlice);
  }
  // The unit went with its board: its id may be scanned again, for a retest.
  shared_.ids.release(slot_);
  // A board taken out as the station stops is still told.
  if (StopRequested() && still_plugged())
    return;
  tell("removal", {{"serial", board_.serial}}, shared_.output.text(ScreenWord::Removal));
}

void SlotVisit::run() {
  origin_.station = settings().station;
  origin_.operator_name = settings().operator_name;
  origin_.slot = slot_;
  if (const auto status = identify(); status && take_id()) {
    status_ = *status;
    bool ready = true;
    if (status->firmware == FirmwareKind::Bootloader) {
      ready = flash();
    } else if (status->app_version != settings().expected_version) {
      const std::string found = VersionText(status->app_version);
      keep_verdict(RunResult::WrongFirmware,
                   found + ", not " + PlainVersionText(settings().expected_version));
      judge(SlotPhase::WrongFirmware,
            shared_.output.text(ScreenWord::NotExpectedVersion,
                                {found, PlainVersionText(settings().expected_version)}),
            {{"version", found}, {"expected", PlainVersionText(settings().expected_version)}});
      ready = false;
    }
    if (ready && !StopRequested())
      test();
  }
  await_removal();
}

}  // namespace

void StationShared::keep_run(TestReport report) {
  if (!keeper_.run)
    return;
  const std::lock_guard guard(records_mutex_);
  keeper_.run(std::move(report));
}

void StationShared::keep_flash(const FlashReport& report, const FlashSettings& settings,
                               std::chrono::system_clock::time_point started) {
  if (!keeper_.flash)
    return;
  const std::lock_guard guard(records_mutex_);
  keeper_.flash(report, settings, started);
}

bool StationShared::watch_wear(const std::string& slot, const std::string& unit,
                               std::span<const Finding> findings, std::vector<std::string>& keys) {
  const std::lock_guard guard(wear_mutex_);
  const bool before = wear_.suspect(slot);
  const bool now = wear_.observe(slot, unit, findings);
  keys = wear_.suspect_keys(slot);
  return now && !before;
}

void RunSlot(const std::string& slot, StationShared& shared) {
  shared.output.add_slot(slot);
  shared.output.event(slot, "", "slot_ready", Json::object(),
                      shared.output.text(ScreenWord::Ready));
  std::uint64_t seen = shared.presence.changes();
  while (!StopRequested()) {
    if (const auto board = shared.presence.board(slot)) {
      SlotVisit(slot, shared, *board).run();
      if (StopRequested())
        break;
      shared.output.update(slot, [](SlotRow& row) { row = ReadyRow(row); });
      shared.output.event(slot, "", "slot_ready", Json::object(),
                          shared.output.text(ScreenWord::Ready));
      continue;
    }
    seen = shared.presence.wait_change(seen, kWaitSlice);
  }
}
