#include "cli/commands.h"

#include <cstdio>
#include <initializer_list>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <span>
#include <thread>
#include <utility>

#include "base/hex_text.h"
#include "base/iso_time.h"
#include "base/json_text.h"
#include "base/text_escape.h"
#include "board/manual_control.h"
#include "board/poll.h"
#include "cli/dashboard_command.h"
#include "cli/flash.h"
#include "cli/history_command.h"
#include "cli/history_recording.h"
#include "cli/report_file.h"
#include "cli/reports.h"
#include "cli/self_test.h"
#include "cli/station.h"
#include "cli/station_command.h"
#include "cli/stop_request.h"
#include "data/define.h"
#include "device/version_word.h"
#include "report/history_format.h"
#include "report/junit_writer.h"

namespace {

using json = nlohmann::ordered_json;

// Waiting for device events, a slice at a time so that Ctrl-C is heard.
constexpr std::chrono::milliseconds kWatchSlice{200};
// Versions show as "1.0.7"; "-" where there is none.
constexpr char kNone[] = "-";

std::string Version(const std::optional<std::uint32_t>& version) {
  return version ? PlainVersionText(*version) : kNone;
}

std::string Hex(const std::optional<std::uint32_t>& value) {
  return value ? Hex32(*value) : kNone;
}

std::string BoardLine(const BoardStatus& status) {
  std::string line =
      status.path + "  " +
      (status.firmware ? std::string(ReportWord(*status.firmware)) : "unidentified") + "  app " +
      Version(status.app_version) + "  boot " + Version(status.boot_version);
  if (!status.serial.empty())
    line += "  serial " + TerminalText(status.serial);
  if (status.failure)
    line += "  (" + status.failure->message + ")";
  return line;
}

// Writes the JSON document where --json asks (nowhere without it).
CliResult<> EmitJson(const CliOptions& options, Console& console, const json& document) {
  if (!options.json)
    return {};
  return WriteReportFile(console, *options.json, JsonText(document, kJsonIndent) + "\n");
}

// What a present board says of itself, or why it could not be opened.
BoardStatus IdentifiedStatus(const PresentBoard& board) {
  BoardRecords records;
  const CliResult<> opened = OpenBoard(board, records);
  if (opened)
    return ReadStatus(board, records);
  BoardStatus status(board);
  status.failure = opened.error();
  return status;
}

// One board, opened and identified; a failure when there is none to act on.
CliResult<PresentBoard> OpenOne(const CliOptions& options, BoardRecords& records) {
  const CliResult<std::vector<PresentBoard>> selection = SelectBoards(options.device, false);
  if (!selection)
    return selection.error();
  const PresentBoard& board = selection.value().front();
  if (const CliResult<> opened = OpenBoard(board, records); !opened)
    return opened.error();
  return board;
}

// One board, opened and identified in its application firmware.
CliResult<PresentBoard> OpenApplication(const CliOptions& options, BoardRecords& records) {
  CliResult<PresentBoard> board = OpenOne(options, records);
  if (!board || records.app().connected)
    return board;
  return Failure{ExitCode::NoBoard, "the board " + board.value().path +
                                        " runs its bootloader; this command needs the "
                                        "application firmware"};
}

int List(const CliOptions& options, Console& console) {
  json boards = json::array();
  const std::vector<PresentBoard> present = PresentBoards();
  for (const PresentBoard& board : present) {
    const BoardStatus status = IdentifiedStatus(board);
    console.line(BoardLine(status));
    json object = BoardJson(status);
    if (status.failure)
      object["error"] = status.failure->message;
    // Where it is plugged in, as a station names its slots (--slot NAME=PORT).
    object["port"] = board.port.empty() ? json(nullptr) : json(board.port);
    boards.push_back(std::move(object));
  }
  if (present.empty())
    console.line("no TV7R45 board is present");
  return Finish(console, EmitJson(options, console, boards));
}

int Info(const CliOptions& options, Console& console) {
  BoardRecords records;
  const CliResult<PresentBoard> board = OpenOne(options, records);
  if (!board)
    return Fail(console, board.error());
  const BoardStatus status = ReadStatus(board.value(), records);
  console.line(BoardLine(status));
  if (status.firmware != FirmwareKind::Bootloader) {
    std::string mode = kNone;
    if (status.state) {
      const BoardState state = DecodeBoardState(static_cast<std::uint8_t>(*status.state));
      mode = state.test_mode() ? "test" : "work";
      mode += std::string("  (управление выходами ") + (state.output_control ? "вкл" : "выкл") +
              ", управление входами " + (state.input_control ? "вкл" : "выкл") + ", логика " +
              (state.logic_off ? "выкл" : "вкл") + ")";
    }
    console.line("state   " + Hex(status.state) + "  mode " + mode);
    console.line("outputs " + Hex(status.outputs));
    console.line("inputs1 " + Hex(status.inputs1));
    console.line("inputs2 " + Hex(status.inputs2));
  }
  return Finish(console, EmitJson(options, console, StatusJson(status)));
}

int Read(const CliOptions& options, Console& console) {
  BoardRecords records;
  const CliResult<PresentBoard> board = OpenApplication(options, records);
  if (!board)
    return Fail(console, board.error());
  const std::string& path = board.value().path;
  const BoardStatus status = ReadStatus(board.value(), records);
  if (!status.outputs || !status.inputs1 || !status.inputs2)
    return Fail(console, {ExitCode::BoardLost, "the board " + path + " did not answer"});
  console.line("outputs " + Hex(status.outputs) + "  inputs1 " + Hex(status.inputs1) +
               "  inputs2 " + Hex(status.inputs2));
  const json document = {{"path", path},
                         {"outputs", Hex(status.outputs)},
                         {"inputs1", Hex(status.inputs1)},
                         {"inputs2", Hex(status.inputs2)}};
  return Finish(console, EmitJson(options, console, document));
}

int Mode(const CliOptions& options, Console& console) {
  BoardRecords records;
  const CliResult<PresentBoard> board = OpenApplication(options, records);
  if (!board)
    return Fail(console, board.error());
  SwitchBoardMode(records.handle(), options.to_test_mode);
  // The board is read back, as the window's next poll would, so a script learns the outcome.
  const PollReadings read = ExchangeApplication(records.handle(), records.app(), {});
  if (!read.state || InTestMode(*read.state) != options.to_test_mode) {
    return Fail(console,
                {ExitCode::BoardLost, std::string("the board did not switch to ") +
                                          (options.to_test_mode ? "test" : "working") + " mode"});
  }
  console.line(board.value().path + "  mode " + (options.to_test_mode ? "test" : "work"));
  return 0;
}

int Out(const CliOptions& options, Console& console) {
  BoardRecords records;
  const CliResult<PresentBoard> board = OpenApplication(options, records);
  if (!board)
    return Fail(console, board.error());
  SwitchOutput(records.handle(), options.output, options.output_on);
  const PollReadings read = ExchangeApplication(records.handle(), records.app(), {});
  const std::uint32_t bit = OUTPUT_BITS[static_cast<std::size_t>(options.output)];
  if (!read.outputs || ((*read.outputs & bit) != 0) != options.output_on) {
    const bool work_mode = read.state && !InTestMode(*read.state);
    return Fail(console,
                {ExitCode::BoardLost,
                 "output " + std::to_string(options.output) + " did not switch " +
                     (options.output_on ? "on" : "off") +
                     (work_mode ? " (the board is in working mode: tv7r45-cli mode test)" : "")});
  }
  console.line(board.value().path + "  output " + std::to_string(options.output) + " " +
               (options.output_on ? "on" : "off") + "  outputs " + Hex(read.outputs));
  return 0;
}

// The boards to test: every one present with --all, else the one to act on.
CliResult<std::vector<PresentBoard>> TestBoards(const CliOptions& options) {
  if (options.all && !options.device.empty())
    return Failure{ExitCode::Usage, "--all and --device exclude each other"};
  return SelectBoards(options.device, options.all);
}

// The settings every board is tested with; each board's own id is added to them.
TestSettings TestSettingsOf(const CliOptions& options) {
  return {options.step, options.repeat, std::chrono::milliseconds(options.settle_ms), {}};
}

// What starts each line about a board when several are tested at once.
std::string BoardPrefix(const std::string& path, bool several) {
  return several ? "[" + path + "] " : "";
}

// "step  4/23  X2:B12(2)+X5:A10(3) -> X6:A24+X5:B18(7)  ОШИБКА"
std::string StepLine(const StepRecord& step) {
  char head[32];
  std::snprintf(head, sizeof head, "step %2d/%d  ", step.n, static_cast<int>(kTestStepCount));
  return head + PlanOutputText(step.n) + " -> " + PlanInputText(step.n) + "  " +
         (step.passed ? "ПРОЙДЕН" : "ОШИБКА");
}

// Where, by whom and which attempt each board's run is, in the boards' order: the attempt is
// asked of the history before the run, for a unit whose id is known.
std::vector<RecordOrigin> TestOrigins(const CliOptions& options,
                                      const std::vector<std::string>& dut_ids,
                                      HistoryRecorder& history) {
  std::vector<RecordOrigin> origins;
  for (const std::string& dut_id : dut_ids) {
    RecordOrigin& origin = origins.emplace_back(MakeOrigin(options.station, options.operator_name));
    origin.attempt = history.next_attempt(dut_id);
  }
  return origins;
}

// The self-test on every board at once, each with its unit's id and origin (dut_ids, origins:
// in the boards' order); each step is told as it is judged.
std::vector<TestReport> RunTests(const std::vector<PresentBoard>& boards,
                                 const std::vector<std::string>& dut_ids,
                                 const std::vector<RecordOrigin>& origins,
                                 const TestSettings& settings, Console& console) {
  const bool several = boards.size() > 1;
  std::vector<TestReport> reports(boards.size());
  {
    // One thread a board, each on its own handle.
    std::vector<std::jthread> runs;
    for (std::size_t i = 0; i < boards.size(); ++i) {
      runs.emplace_back([&, i] {
        const std::string prefix = BoardPrefix(boards[i].path, several);
        TestSettings own = settings;
        own.dut_id = dut_ids[i];
        reports[i] = RunSelfTest(
            boards[i], own, [&](const StepRecord& step) { console.line(prefix + StepLine(step)); });
        reports[i].origin = origins[i];
      });
    }
  }
  return reports;
}

// "summary  23 checks, 1 error: fail  (UNIT 7)"
std::string SummaryLine(const TestReport& report) {
  std::string summary = "summary  " + CountText(report.steps.size(), "check", "checks") + ", " +
                        CountText(report.steps.failed(), "error", "errors") + ": " +
                        std::string(ToText(report.outcome));
  if (!report.dut_id.empty())
    summary += "  (" + report.dut_id + ")";
  return summary;
}

// "finding  no_signal  steps 4,5  ..."
std::string FindingLine(const Finding& finding) {
  std::string steps;
  for (const int n : finding.steps) {
    if (!steps.empty())
      steps += ',';
    steps += std::to_string(n);
  }
  return "finding  " + std::string(FindingKindName(finding.kind)) + "  steps " + steps + "  " +
         finding.text;
}

// "board left in working mode, outputs 0x00000000", marked when that is not safe.
std::string BoardLeftLine(std::uint32_t state, std::uint32_t outputs) {
  const bool safe = !InTestMode(state) && outputs == 0;
  return std::string("board left in ") + (InTestMode(state) ? "test" : "working") +
         " mode, outputs " + Hex32(outputs) + (safe ? "" : "  (NOT SAFE)");
}

// What a run tells after its steps: the verdict, the findings, how the board was left, and why
// the run ended early.
void ShowTestReport(Console& console, const TestReport& report, bool several) {
  const std::string prefix = BoardPrefix(report.board.path, several);
  if (report.repetitions > 0)
    console.line(prefix + SummaryLine(report));
  for (const Finding& finding : report.diagnosis)
    console.line(prefix + FindingLine(finding));
  if (report.final_state && report.final_outputs)
    console.line(prefix + BoardLeftLine(*report.final_state, *report.final_outputs));
  if (report.failure)
    console.error(report.failure->message);
}

ExitCode ExitCodeOf(const TestReport& report) {
  if (report.interrupted)
    return ExitCode::Interrupted;
  if (report.failure)
    return report.failure->code;
  return report.outcome == RunResult::Fail ? ExitCode::TestFailed : ExitCode::Success;
}

// The worse of two runs' codes: any error over a failed test over a pass; of two errors, the
// first.
ExitCode Worse(ExitCode so_far, ExitCode next) {
  const bool next_is_worse =
      so_far == ExitCode::Success || (so_far == ExitCode::TestFailed && next != ExitCode::Success);
  return next_is_worse ? next : so_far;
}

// Writes the JSON report where --json asks (nowhere without it), the steps read back from the
// runs' journals.
CliResult<> EmitTestJson(const CliOptions& options, Console& console,
                         std::span<const TestReport> reports) {
  if (!options.json)
    return {};
  return WriteReportFile(console, *options.json, [reports](const TextSink& write) {
    return WriteTestReportsJson(reports, write);
  });
}

// Writes the JUnit report where --junit asks (nowhere without it): a suite for every repetition
// of every run, the steps read back from the runs' journals.
CliResult<> EmitJUnit(const CliOptions& options, Console& console,
                      std::span<const TestReport> reports, bool simulated) {
  if (options.junit.empty())
    return {};
  return WriteReportFile(console, options.junit, [&](const TextSink& write) -> CliResult<> {
    JUnitStream stream(write);
    for (const TestReport& report : reports) {
      if (auto written = WriteRunJUnit(stream, ToHistoryRun(report, simulated), report.steps);
          !written)
        return written;
    }
    stream.finish();
    return {};
  });
}

// The report files a command will write, each checked before any board is touched: a unit
// tested and recorded, then tested again because its report could not be written, would be
// recorded twice.
CliResult<> CheckReportPaths(std::initializer_list<const std::string*> paths) {
  for (const std::string* path : paths) {
    if (path == nullptr || path->empty())
      continue;
    if (CliResult<> writable = ProbeReportFile(*path); !writable)
      return writable;
  }
  return {};
}

// The verdict's exit code once its record is kept but a report is not: a script must tell such a
// unit from one to test again. Errors keep their own code.
ExitCode WithReportLost(ExitCode verdict) {
  if (verdict == ExitCode::Success)
    return ExitCode::PassedReportNotWritten;
  if (verdict == ExitCode::TestFailed)
    return ExitCode::FailedReportNotWritten;
  return verdict;
}

// Writes the reports that --json and --junit ask for, each one tried and each failure said; the
// verdict's exit code, or WithReportLost's where a report could not be written.
ExitCode KeepTestReports(const CliOptions& options, Console& console,
                         std::span<const TestReport> reports, bool simulated, ExitCode verdict) {
  const CliResult<> json_written = EmitTestJson(options, console, reports);
  const CliResult<> junit_written = EmitJUnit(options, console, reports, simulated);
  bool lost = false;
  for (const CliResult<>* written : {&json_written, &junit_written}) {
    if (written->ok())
      continue;
    console.error(written->error().message);
    lost = true;
  }
  return lost ? WithReportLost(verdict) : verdict;
}

int Test(const CliOptions& options, Console& console, HistoryRecorder& history, bool simulated) {
  if (CliResult<> writable =
          CheckReportPaths({options.json ? &*options.json : nullptr, &options.junit});
      !writable)
    return Fail(console, writable.error());
  const CliResult<std::vector<PresentBoard>> boards = TestBoards(options);
  if (!boards)
    return Fail(console, boards.error());
  const CliResult<std::vector<std::string>> dut_ids = AssignDutIds(options.dut_ids, boards.value());
  if (!dut_ids)
    return Fail(console, dut_ids.error());
  const std::vector<RecordOrigin> origins = TestOrigins(options, dut_ids.value(), history);
  const std::vector<TestReport> reports =
      RunTests(boards.value(), dut_ids.value(), origins, TestSettingsOf(options), console);
  ExitCode verdict = ExitCode::Success;
  for (const TestReport& report : reports) {
    ShowTestReport(console, report, reports.size() > 1);
    verdict = Worse(verdict, ExitCodeOf(report));
  }
  history.record_runs(reports);
  return ToInt(KeepTestReports(options, console, reports, simulated, verdict));
}

int Flash(const CliOptions& options, Console& console, DeviceEventSource& events,
          HistoryRecorder& history) {
  std::vector<std::uint8_t> file_bytes;
  FlashSettings settings;
  settings.device = options.device;
  settings.dut_ids = options.dut_ids;
  const CliResult<ImageChoice> chosen =
      ChooseImage(options.image, options.expect_version, file_bytes);
  if (!chosen)
    return Fail(console, chosen.error());
  if (CliResult<> writable = CheckReportPaths({options.json ? &*options.json : nullptr}); !writable)
    return Fail(console, writable.error());
  settings.image = chosen.value().image;
  settings.expected_version = chosen.value().expected_version;
  if (options.wait_s)
    settings.wait = std::chrono::seconds(*options.wait_s);
  settings.timeout = std::chrono::seconds(options.timeout_s);
  const auto started = std::chrono::system_clock::now();
  FlashReport report = RunFlash(settings, events, console);
  report.origin = MakeOrigin(options.station, options.operator_name);
  // A flash that never found a board to flash leaves nothing to record or report.
  CliResult<> reported;
  if (!report.path.empty()) {
    history.record_flash(report, settings, started);
    reported = EmitJson(options, console, FlashReportJson(report, settings));
  }
  if (report.failure) {
    if (!reported)
      console.error(reported.error().message);
    return Fail(console, *report.failure);
  }
  console.line("flash: verified: " + report.path + " runs " +
               PlainVersionText(*report.found_version));
  if (!reported) {
    console.error(reported.error().message);
    return ToInt(WithReportLost(ExitCode::Success));
  }
  return 0;
}

// "/dev/hidraw3  serial 0042": a board that went, as it was last seen.
std::string RemovedBoardText(const BoardStatus& status) {
  return status.path + (status.serial.empty() ? "" : "  serial " + status.serial);
}

// The boards seen at the last identification that are no longer present.
std::vector<BoardStatus> VanishedBoards(const std::map<std::string, BoardStatus>& seen) {
  std::set<std::string> present;
  for (const PresentBoard& board : PresentBoards())
    present.insert(board.path);
  std::vector<BoardStatus> vanished;
  for (const auto& [path, status] : seen) {
    if (!present.contains(path))
      vanished.push_back(status);
  }
  return vanished;
}

int Watch(const CliOptions& options, Console& console, DeviceEventSource& events) {
  // Standard output that stops taking the JSON lines ends the watch, as a report file that
  // cannot be written ends any other command.
  const auto emit = [&](json event) -> CliResult<> {
    event["time"] = FormatIsoTime(std::chrono::system_clock::now());
    if (!options.json)
      return {};
    return WriteReportFile(console, "-", JsonText(event) + "\n");
  };
  // What each board was at the last identification, by path: a removal names what went.
  std::map<std::string, BoardStatus> seen;
  const auto identify_all = [&]() -> CliResult<> {
    seen.clear();
    for (const PresentBoard& board : PresentBoards()) {
      const BoardStatus status = IdentifiedStatus(board);
      seen.emplace(status.path, status);
      console.line(FormatIsoTime(std::chrono::system_clock::now()) + "  identified  " +
                   BoardLine(status));
      json event = {{"event", "identified"}, {"board", BoardJson(status)}};
      if (status.failure)
        event["error"] = status.failure->message;
      if (CliResult<> written = emit(std::move(event)); !written)
        return written;
    }
    return {};
  };
  // One line a board that went; a removal of no board seen (another HID device) is a bare one.
  const auto tell_removal = [&]() -> CliResult<> {
    const std::vector<BoardStatus> vanished = VanishedBoards(seen);
    if (vanished.empty()) {
      console.line(FormatIsoTime(std::chrono::system_clock::now()) + "  removal");
      return emit({{"event", "removal"}});
    }
    for (const BoardStatus& status : vanished) {
      console.line(FormatIsoTime(std::chrono::system_clock::now()) + "  removal  " +
                   RemovedBoardText(status));
      if (CliResult<> written = emit({{"event", "removal"}, {"board", BoardJson(status)}});
          !written)
        return written;
    }
    return {};
  };
  if (options.json && *options.json != "-")
    return Fail(console, {ExitCode::Usage, "watch writes JSON lines to standard output only"});
  CliResult<> written = identify_all();
  while (written && !StopRequested()) {
    const auto operation = events.wait(kWatchSlice);
    if (!operation)
      continue;
    if (*operation == doInsert) {
      console.line(FormatIsoTime(std::chrono::system_clock::now()) + "  arrival");
      written = emit({{"event", "arrival"}});
    } else {
      written = tell_removal();
    }
    if (written)
      written = identify_all();
  }
  return Finish(console, written);
}

}  // namespace

int RunCommand(const CliOptions& options, Console& console, DeviceEventSource& events,
               bool simulated, ScenarioPlayer* scenario) {
  HistoryRecorder history(!options.no_history, options.history, simulated, console);
  if (options.all && options.command != Subcommand::Test)
    return Fail(console, {ExitCode::Usage, "--all is an option of test only"});
  switch (options.command) {
    case Subcommand::List:
      return List(options, console);
    case Subcommand::Info:
      return Info(options, console);
    case Subcommand::Test:
      return Test(options, console, history, simulated);
    case Subcommand::Flash:
      return Flash(options, console, events, history);
    case Subcommand::Mode:
      return Mode(options, console);
    case Subcommand::Out:
      return Out(options, console);
    case Subcommand::Read:
      return Read(options, console);
    case Subcommand::Watch:
      return Watch(options, console, events);
    case Subcommand::History:
      return RunHistoryCommand(options, console);
    case Subcommand::HistorySync:
      return RunHistorySync(options, console);
    case Subcommand::HistoryMigrate:
      return RunHistoryMigrate(options, console);
    case Subcommand::HistorySummary:
      return RunHistorySummary(options, console);
    case Subcommand::Dashboard:
      return RunDashboardCommand(options, console);
    case Subcommand::Station:
      return RunStationCommand(options, console, events, simulated, scenario);
  }
  return ToInt(ExitCode::Usage);
}
