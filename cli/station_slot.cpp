#include "cli/station_slot.h"

#include "base/iso_time.h"
#include "board/diagnosis.h"
#include "board/poll.h"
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

  std::optional<BoardStatus> identify();
  bool take_id();
  void ask_history();
  // Flashes the board in its bootloader; true when it came back running the expected version.
  bool flash();
  CliResult<> send_image(FlashReport& report);
  CliResult<std::uint32_t> await_application(const std::string& serial);
  void test();
  void await_removal();

  const std::string& slot_;
  StationShared& shared_;
  PresentBoard board_;
  std::string dut_id_;
  RecordOrigin origin_;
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
  return true;
}

void SlotVisit::ask_history() {
  if (dut_id_.empty())
    return;
  const std::optional<UnitRuns> runs = shared_.unit_runs(dut_id_);
  if (!runs)
    return;
  origin_.attempt = static_cast<int>(runs->runs + 1);
  if (runs->runs == 0)
    return;
  show([&](SlotRow& row) { row.attempt = origin_.attempt; });
  const std::optional<std::string> last =
      runs->last_result ? std::optional(std::string(ToText(*runs->last_result))) : std::nullopt;
  const std::optional<std::string> finished =
      runs->last_finished ? std::optional(FormatIsoTime(*runs->last_finished)) : std::nullopt;
  tell("retest",
       {{"runs", runs->runs},
        {"last_result", OrNull(last)},
        {"last_finished", OrNull(finished)},
        {"attempt", *origin_.attempt}},
       shared_.output.text(
           ScreenWord::Retest,
           {std::to_string(runs->runs), last.value_or("-") + (finished ? " " + *finished : ""),
            std::to_string(*origin_.attempt)}));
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
    if (!StopRequested())
      judge(SlotPhase::NotFlashed, report.failure->message, {{"error", report.failure->message}});
    return false;
  }
  return true;
}

void SlotVisit::judge(SlotPhase phase, const std::string& detail, const Json& fields) {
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
    show([&](SlotRow& row) { row.step = std::min(step.n + 1, static_cast<int>(kTestStepCount)); });
    tell("step", {{"step", step.n}, {"passed", step.passed}},
         shared_.output.text(step.passed ? ScreenWord::StepPassed : ScreenWord::StepFailed,
                             {std::to_string(step.n)}));
  });
  report.origin = origin_;
  shared_.keep_run(report);
  const Json findings = FindingsJson(report.diagnosis);
  switch (report.outcome) {
    case RunResult::Pass:
      judge(SlotPhase::Passed, "", {{"findings", findings}});
      break;
    case RunResult::Fail:
      judge(SlotPhase::Failed, report.diagnosis.empty() ? "" : report.diagnosis.front().text,
            {{"findings", findings}});
      break;
    case RunResult::Aborted: {
      if (report.interrupted)
        return;  // the station stops: the slot says so as it ends
      const std::string why = report.failure ? report.failure->message : "aborted";
      judge(still_here() ? SlotPhase::Lost : SlotPhase::RemovedMidRun, why, {{"error", why}});
      return;
    }
  }
  std::vector<std::string> keys;
  const std::string unit = dut_id_.empty() ? board_.serial : dut_id_;
  if (shared_.watch_wear(slot_, unit, report.diagnosis, keys)) {
    tell("wear", {{"findings", keys}}, shared_.output.text(ScreenWord::Wear));
  }
  const bool suspect = !keys.empty();
  show([&](SlotRow& row) { row.harness_suspect = suspect; });
}

void SlotVisit::await_removal() {
  std::uint64_t seen = shared_.presence.changes();
  while (!StopRequested() && still_here())
    seen = shared_.presence.wait_change(seen, kWaitSlice);
  // The unit went with its board: its id may be scanned again, for a retest.
  shared_.ids.release(slot_);
  if (StopRequested())
    return;
  tell("removal", {{"serial", board_.serial}}, shared_.output.text(ScreenWord::Removal));
}

void SlotVisit::run() {
  origin_.station = settings().station;
  origin_.operator_name = settings().operator_name;
  origin_.slot = slot_;
  if (const auto status = identify(); status && take_id()) {
    ask_history();
    bool ready = true;
    if (status->firmware == FirmwareKind::Bootloader) {
      ready = flash();
    } else if (status->app_version != settings().expected_version) {
      const std::string found = VersionText(status->app_version);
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

std::optional<UnitRuns> StationShared::unit_runs(const std::string& dut_id) {
  if (!lookup_)
    return std::nullopt;
  const std::lock_guard guard(records_mutex_);
  return lookup_(dut_id);
}

void StationShared::keep_run(const TestReport& report) {
  if (!keeper_.run)
    return;
  const std::lock_guard guard(records_mutex_);
  keeper_.run(report);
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
