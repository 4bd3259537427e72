// The history's listings read back by the tools that consume them, its times, and the image hash.
#include "report/history_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <optional>
#include <pugixml.hpp>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/iso_time.h"
#include "base/sha256.h"
#include "base/text_escape.h"
#include "history/details_depth.h"

namespace {

// The records of a program's JSON listing.
nlohmann::json ListedRuns(std::span<const SelfTestRun> runs) {
  // json::parse throws on malformed text, so a broken listing fails the calling test here. The
  // records sit in an array under "runs" of an outer object.
  return nlohmann::json::parse(FormatRunsListingJson(runs, std::nullopt))["runs"];
}
// The parsed object is a non-const temporary, so a missing "flashes" key gives null instead of an
// error and shows up in the caller's own checks.
nlohmann::json ListedFlashes(std::span<const FlashRecord> flashes) {
  return nlohmann::json::parse(FormatFlashesListingJson(flashes, std::nullopt))["flashes"];
}

using std::chrono::milliseconds;

// The result is dereferenced without a check, so pass only text that ParseIsoTime accepts.
HistoryTime At(const char* iso) {
  return *ParseIsoTime(iso);
}

// Base record of most tests below, which change single fields of it. Its values are tied to their
// expectations: three steps with one failed give "1/3" and failed_steps 1, and steps in
// repetitions 1 and 2 give two JUnit suites. Change a value here and the literals there must
// follow.
SelfTestRun SampleRun() {
  SelfTestRun run;
  run.id = 17;
  // The comma and the quotes make the CSV writer quote the field and double the inner quotes.
  run.station = "line-2, bench \"B\"";
  run.program_version = "2.6.0";
  run.board_path = "/dev/hidraw3";
  run.app_version = "4.12";
  // Cyrillic on purpose: "Плата-0042" is 10 characters but 15 bytes, so padding a column by bytes
  // would show up in the table test.
  run.dut_id = "Плата-0042";
  run.simulated = true;
  run.started = At("2026-05-04T03:02:01.500Z");
  // 03:02:01.500 plus 12,250 ms ends at 03:02:13.750; JUnit must give the difference as "12.250".
  run.finished = run.started + milliseconds(12'250);
  run.settle_ms = 20;
  run.result = RunResult::Fail;
  // A line feed inside a field must neither end the CSV record nor be lost.
  run.note = "paused\nresumed";
  // Each step opens with its repetition and its number in it, so the third step is number 1 again.
  // The first step has no image for group 2 while the second has 0 there, which keeps "not read"
  // apart from "read as zero". The failing step has the same group 1 image, 0xFFFFFFFF, at rest
  // and active.
  run.steps = {
      {1,
       1,
       "K1",
       "X1",
       StepVerdict::Pass,
       0xFFFFFFFFu,
       std::nullopt,
       0xFFFFFFFEu,
       std::nullopt,
       {}},
      {1, 2, "K2", "X2", StepVerdict::Fail, 0xFFFFFFFFu, 0u, 0xFFFFFFFFu, 0u, {}},
      {2, 1, "K1", "X1", StepVerdict::Pass, {}, {}, {}, {}, {}},
  };
  // The first finding's details are valid JSON and must be embedded as an object; the second's
  // cannot be parsed and must come back as a plain string.
  run.findings = {{"open-line", "X2 never became active", R"({"inputs":[2],"steps":[2]})"},
                  {"note", "details that are not JSON", "not json {"}};
  return run;
}

// Splits CSV text (RFC 4180) into records of fields.
std::vector<std::vector<std::string>> ReadCsv(const std::string& text) {
  // There is always a current record with a current field, to which characters are appended. Each
  // line end opens a new record, so "a,b\r\n" leaves {"a","b"} and {""}, and the last is dropped
  // at the end. Text without a final CRLF would therefore lose its last real record.
  std::vector<std::vector<std::string>> rows(1, std::vector<std::string>(1));
  bool quoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      // Within quotes a doubled quote stands for one quote, so the second is skipped. This test
      // must come before the one for a closing quote, or every escaped quote would end the field.
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        rows.back().back() += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        rows.back().back() += c;
      }
    } else if (c == '"') {
      quoted = true;
    } else if (c == ',') {
      // Only commas outside quotes get here; one within quotes has already been added to its field
      // above.
      rows.back().emplace_back();
    } else if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      // Only the CR LF pair ends a record. A lone CR or LF outside quotes falls through to the
      // field's text, so a listing with bare line feeds would not split into rows. The 1 gives the
      // new record its first, empty field.
      rows.emplace_back(1);
      ++i;
    } else {
      rows.back().back() += c;
    }
  }
  rows.pop_back();  // after the last line end
  return rows;
}

TEST(HistoryCsvTest, RunsStepsAndFlashes_ReadBackField_ForField) {
  const std::vector<SelfTestRun> runs{SampleRun()};
  const std::string text = FormatRunsCsv(runs);
  // Comparing the first three bytes also rules out a byte order mark ahead of the header.
  EXPECT_EQ(text.substr(0, 3), "id,");
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  auto rows = ReadCsv(text);
  // Header and one record, although the note holds a line feed.
  ASSERT_EQ(rows.size(), 2u);
  ASSERT_EQ(rows[1].size(), rows[0].size());
  // Looks a value up by its header, so these checks do not depend on column order. A missing
  // column gives a text that matches no expectation, not even the empty one for boot_version.
  const auto field = [&](const std::string& name) {
    for (std::size_t i = 0; i < rows[0].size(); ++i) {
      if (rows[0][i] == name)
        return rows[1][i];
    }
    return std::string("<no column " + name + ">");
  };
  EXPECT_EQ(field("station"), "line-2, bench \"B\"");
  EXPECT_EQ(field("note"), "paused\nresumed");
  EXPECT_EQ(field("dut_id"), "Плата-0042");
  EXPECT_EQ(field("mode"), "simulated");
  EXPECT_EQ(field("started"), "2026-05-04T03:02:01.500Z");
  // SampleRun leaves boot_version unset; CSV has no null, so it is written as an empty field.
  EXPECT_EQ(field("boot_version"), "");
  EXPECT_EQ(field("failed_steps"), "1");

  FlashRecord flash;
  flash.message = "stopped: \"no reply\", twice";
  flash.simulated = false;
  rows = ReadCsv(FormatFlashesCsv(std::vector<FlashRecord>{flash}));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[1][15], flash.message) << "where readers before the appended columns find it";
  // Index 8 is the mode column: "board" for a real device, "simulated" otherwise.
  EXPECT_EQ(rows[1][8], "board");
}

TEST(HistoryJsonTest, Runs_ParseBack_WithDetailsAsJson) {
  // Coverage, repetitions and program are set on top of the sample so that their names in the
  // listing can be checked too.
  SelfTestRun run = SampleRun();
  run.coverage = RunCoverage::Step;
  run.repetitions = 3;
  run.program = RecordingProgram::Window;
  const auto parsed = ListedRuns(std::vector<SelfTestRun>{run});
  ASSERT_TRUE(parsed.is_array());
  // Asserted before parsed[0] is used, since indexing a const json array out of range is
  // undefined.
  ASSERT_EQ(parsed.size(), 1u);
  const auto& r = parsed[0];
  EXPECT_EQ(r["id"], 17);
  EXPECT_EQ(r["station"], run.station);
  EXPECT_EQ(r["dut_id"], "Плата-0042");
  EXPECT_EQ(r["simulated"], true);
  EXPECT_EQ(r["result"], "fail");
  EXPECT_EQ(r["firmware"], "application");
  // Unlike CSV, JSON tells an unset value from an empty text: unset is null.
  EXPECT_TRUE(r["boot_version"].is_null());
  EXPECT_EQ(r["started"], "2026-05-04T03:02:01.500Z");
  EXPECT_EQ(r["coverage"], "step");
  EXPECT_EQ(r["repetitions"], 3);
  EXPECT_EQ(r["program"], "window");
  ASSERT_EQ(r["steps"].size(), 3u);
  EXPECT_EQ(r["steps"][1]["result"], "fail");
  // All 32 bits set must read back as 4294967295, not wrapped to -1.
  EXPECT_EQ(r["steps"][1]["rest_image1"], 0xFFFFFFFFu);
  // The image that was not read is null; the same field of the second step holds 0.
  EXPECT_TRUE(r["steps"][0]["rest_image2"].is_null());
  // Indexing into "details" works only if it was embedded as an object and not as a quoted string.
  EXPECT_EQ(r["findings"][0]["details"]["inputs"], nlohmann::json::array({2}));
  // Details that do not parse are kept as their text, so one bad finding does not spoil the
  // listing.
  EXPECT_EQ(r["findings"][1]["details"], "not json {");

  FlashRecord flash;
  flash.image_sha256 = "ab";
  flash.result = FlashResult::Aborted;
  flash.version_before = "1.0.7";
  const auto flashes = ListedFlashes(std::vector<FlashRecord>{flash});
  EXPECT_EQ(flashes[0]["result"], "aborted");
  EXPECT_EQ(flashes[0]["version_before"], "1.0.7");
  EXPECT_TRUE(flashes[0]["found_version"].is_null());
  EXPECT_TRUE(flashes[0]["program"].is_null()) << "a record of an older program";
  // No records must still give an empty array, so that a consumer can loop over it without a
  // special case.
  EXPECT_EQ(ListedRuns({}), nlohmann::json::array());
}

// By default nlohmann's dump throws on invalid UTF-8, so one bad byte in a stored row could cost
// the whole listing. The byte has to be replaced instead.
TEST(HistoryJsonTest, TextThatIsNotUtf8_IsWrittenNotRefused) {
  SelfTestRun run = SampleRun();
  run.station = "bad \xFF byte";
  const auto parsed = ListedRuns(std::vector<SelfTestRun>{run});
  // EF BF BD is U+FFFD in UTF-8; the text on both sides of the bad byte stays.
  EXPECT_EQ(parsed[0]["station"], "bad \xEF\xBF\xBD byte");
}

TEST(HistoryJUnitTest, OneRun_ParsesBack_OneCasePerStep_FailuresMarked) {
  SelfTestRun run = SampleRun();
  run.coverage = RunCoverage::Loop;
  run.repetitions = 2;
  pugi::xml_document doc;
  // load_string also fails on markup that is not well formed, so it checks the escaping before any
  // value is compared.
  ASSERT_TRUE(doc.load_string(FormatRunJUnit(run).c_str()));
  const auto suites = doc.child("testsuites").children("testsuite");
  ASSERT_EQ(std::distance(suites.begin(), suites.end()), 2) << "one suite a repetition";
  const pugi::xml_node suite = *suites.begin();
  EXPECT_EQ(std::string(suite.attribute("name").value()),
            "tv7r45 self-test Плата-0042 " + run.board_path + " #1 (simulated)");
  // The counts are those of this repetition: its two steps, of which K2 to X2 failed. The third
  // step belongs to the second suite.
  EXPECT_EQ(suite.attribute("tests").as_int(), 2);
  EXPECT_EQ(suite.attribute("failures").as_int(), 1);
  EXPECT_EQ(suite.attribute("errors").as_int(), 0);
  EXPECT_EQ(std::string(suite.attribute("hostname").value()), run.station);
  // The run's 12,250 ms, in seconds with three decimals.
  EXPECT_EQ(std::string(suite.attribute("time").value()), "12.250");
  // The start in UTC, without its fraction and without the "Z".
  EXPECT_EQ(std::string(suite.attribute("timestamp").value()), "2026-05-04T03:02:01");
  EXPECT_EQ(std::string(suite.child("properties")
                            .find_child_by_attribute("name", "simulated")
                            .attribute("value")
                            .value()),
            "true");
  // "repetitions" is the run's total while "repetition" is the number of this suite, so the two
  // differ here (2 and 1).
  for (const auto& [name, value] :
       {std::pair{"coverage", "loop"}, std::pair{"repetitions", "2"}, std::pair{"repetition", "1"}})
    EXPECT_EQ(std::string(suite.child("properties")
                              .find_child_by_attribute("name", name)
                              .attribute("value")
                              .value()),
              value)
        << name;

  // Names are gathered with their suite's repetition in front, because "step 01: K1 -> X1" occurs
  // in both suites. Comparing the whole list then checks grouping, order and count at once.
  std::vector<std::string> cases;
  int failures = 0;
  for (pugi::xml_node each : suites) {
    for (pugi::xml_node test : each.children("testcase")) {
      cases.push_back(std::string(each.child("properties")
                                      .find_child_by_attribute("name", "repetition")
                                      .attribute("value")
                                      .value()) +
                      "/" + test.attribute("name").value());
      if (pugi::xml_node failure = test.child("failure")) {
        ++failures;
        // The failure's text must show the image that was read, so that the report explains the
        // failure without the store.
        EXPECT_NE(std::string(failure.text().get()).find("active group 1 0xFFFFFFFF"),
                  std::string::npos);
      }
    }
  }
  EXPECT_EQ(cases, (std::vector<std::string>{"1/step 01: K1 -> X1", "1/step 02: K2 -> X2",
                                             "2/step 01: K1 -> X1"}));
  EXPECT_EQ(failures, 1);
  // The findings concern the whole run; they are looked for in the output of the last suite.
  const pugi::xml_node last = *std::next(suites.begin());
  EXPECT_NE(std::string(last.child("system-out").text().get()).find("X2 never became active"),
            std::string::npos);
}

// Text from the operator or the board goes in as it is: markup escaped, quotes of both kinds, and
// control characters (which XML cannot hold) as U+FFFD, without losing what follows them.
TEST(HistoryJUnitTest, MarkupQuotesAndControlCharacters_ReadBackWhole) {
  SelfTestRun run = SampleRun();
  // A hex escape runs on for as long as hex digits follow, so the character after \x01 matters:
  // the hyphen ends it.
  run.dut_id = "U\x01-7 <&> \"x\" 'y'";
  // An aborted run carries its note as the text of an error element, which puts the note through
  // the escaping of element text as well as of attributes.
  run.result = RunResult::Aborted;
  run.note = "cut\x02 short & \"stopped\"";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(FormatRunJUnit(run).c_str()));
  const pugi::xml_node suite = doc.child("testsuites").child("testsuite");
  // The control character becomes U+FFFD; markup and both kinds of quote read back as they were.
  const std::string kept = "U\xEF\xBF\xBD-7 <&> \"x\" 'y'";
  EXPECT_EQ(std::string(suite.child("properties")
                            .find_child_by_attribute("name", "dut_id")
                            .attribute("value")
                            .value()),
            kept);
  EXPECT_EQ(std::string(suite.attribute("name").value()),
            "tv7r45 self-test " + kept + " " + run.board_path + " #1 (simulated)");
  // The sample has two repetitions, so the second suite is the last, where the "run completed"
  // case is looked for.
  const pugi::xml_node last = *std::next(doc.child("testsuites").children("testsuite").begin());
  EXPECT_EQ(std::string(last.find_child_by_attribute("testcase", "name", "run completed")
                            .child("error")
                            .text()
                            .get()),
            "cut\xEF\xBF\xBD short & \"stopped\"");
}

TEST(HistoryJUnitTest, AbortedRun_CarriesAnError) {
  SelfTestRun run = SampleRun();
  run.result = RunResult::Aborted;
  run.note = "stopped by the operator";
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_string(FormatRunJUnit(run).c_str()));
  const auto suites = doc.child("testsuites").children("testsuite");
  const pugi::xml_node suite = *std::next(suites.begin());  // the last repetition's
  // One step of the second repetition plus the added "run completed" case, which holds the error.
  EXPECT_EQ(suite.attribute("tests").as_int(), 2);
  EXPECT_EQ(suite.attribute("errors").as_int(), 1);
  // Lookups on an empty pugixml node give empty nodes again, so a missing case or element fails
  // the assertion below instead of crashing the chain.
  const pugi::xml_node error =
      suite.find_child_by_attribute("testcase", "name", "run completed").child("error");
  ASSERT_TRUE(error);
  EXPECT_EQ(std::string(error.text().get()), "stopped by the operator");
}

TEST(HistoryTableTest, SimulatedRecords_AreMarked_OnTheirOwnLines) {
  SelfTestRun real = SampleRun();
  real.id = 18;
  real.simulated = false;
  // Without an id this row's cell differs in width from the Cyrillic one, so the columns after it
  // line up only if the padding works.
  real.dut_id.reset();
  const std::vector<SelfTestRun> runs{real, SampleRun()};
  const std::string table = FormatRunsTable(runs);
  std::vector<std::string> lines;
  // Takes only text ended by a line feed; a last line without one would be missing from the count
  // below.
  for (std::size_t start = 0, end; (end = table.find('\n', start)) != std::string::npos;
       start = end + 1)
    lines.push_back(table.substr(start, end - start));
  // The header and one line for each of the two runs.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].find("ID"), 0u);
  EXPECT_EQ(lines[1].find("simulated"), std::string::npos) << lines[1];
  EXPECT_NE(lines[2].find("simulated"), std::string::npos) << lines[2];
  // The table writes the start with a blank for the "T" and without fraction or zone.
  EXPECT_NE(lines[2].find("2026-05-04 03:02:01"), std::string::npos);
  // One failed step out of three.
  EXPECT_NE(lines[2].find("1/3"), std::string::npos);
  // Columns line up in characters although the unit's id is Cyrillic.
  const auto column = [](const std::string& line, std::string_view word) {
    // Counts the bytes before the word that are not UTF-8 continuation bytes (10xxxxxx), which
    // gives the number of characters. "П" is two bytes, 0xD0 0x9F, and counts once.
    const std::string before = line.substr(0, line.find(word));
    return std::count_if(before.begin(), before.end(), [](char c) { return (c & 0xC0) != 0x80; });
  };
  EXPECT_EQ(column(lines[1], "fail"), column(lines[2], "fail"));

  FlashRecord flash;
  flash.simulated = true;
  // The table shortens the hash to 12 characters: twelve f's followed by a blank must be found,
  // and thirteen in a row must not.
  flash.image_sha256 = std::string(64, 'f');
  const std::string flashes = FormatFlashesTable(std::vector<FlashRecord>{flash});
  EXPECT_NE(flashes.find("simulated"), std::string::npos);
  EXPECT_NE(flashes.find(std::string(12, 'f') + " "), std::string::npos);
  EXPECT_EQ(flashes.find(std::string(13, 'f')), std::string::npos);
}

// ---- Who, where and which attempt, in every listing -----------------------------------------

TEST(HistoryOriginTest, OperatorSlotAndAttempt_InEveryListing_EmptyOrNullWhereUnknown) {
  // An unset optional means the station did not know the value. The listings must show that as
  // unknown and never as a made-up value.
  struct Case {
    const char* name;
    std::optional<std::string> operator_name;
    std::optional<std::string> slot;
    std::optional<int> attempt;
  };
  // The third case has a slot but no attempt, so the fields are shown to be independent of each
  // other.
  const std::vector<Case> cases{
      {"Known", "Иванова А.", "1-1.4.2", 3},
      {"Unknown", std::nullopt, std::nullopt, std::nullopt},
      {"SlotOnly", std::nullopt, "fixture 2", std::nullopt},
  };
  // Columns before the appended ones stay where their readers find them.
  const std::vector<std::string> run_columns_before{
      "id",        "started",     "finished",     "station",      "program_version", "board_path",
      "firmware",  "app_version", "boot_version", "usb_serial",   "dut_id",          "mode",
      "settle_ms", "result",      "steps",        "failed_steps", "findings",        "note"};
  // Sixteen columns, which puts "message" at index 15, where the CSV test above reads it by
  // number. New columns may only follow these.
  const std::vector<std::string> flash_columns_before{
      "id",           "started",          "finished",      "station", "program_version",
      "board_path",   "serial",           "dut_id",        "mode",    "image_size",
      "image_sha256", "expected_version", "found_version", "result",  "duration_ms",
      "message"};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SelfTestRun run = SampleRun();
    run.operator_name = c.operator_name;
    run.slot = c.slot;
    run.attempt = c.attempt;
    FlashRecord flash;
    flash.station = run.station;
    flash.simulated = true;  // a last column after the slot's
    flash.operator_name = c.operator_name;
    flash.slot = c.slot;
    flash.attempt = c.attempt;
    const std::vector<SelfTestRun> runs{run};
    const std::vector<FlashRecord> flashes{flash};
    // Expected texts in the order operator, slot, attempt, empty where unknown. CSV and JUnit
    // share them; JSON and the table have their own signs for unknown.
    const std::string text_or_empty[] = {c.operator_name.value_or(""), c.slot.value_or(""),
                                         c.attempt ? std::to_string(*c.attempt) : ""};
    const std::vector<std::string> appended{"operator", "slot", "attempt"};

    for (const auto& [csv, before] : {std::pair{FormatRunsCsv(runs), run_columns_before},
                                      std::pair{FormatFlashesCsv(flashes), flash_columns_before}}) {
      const auto rows = ReadCsv(csv);
      ASSERT_EQ(rows.size(), 2u);
      // The whole header is compared, so a renamed, moved or inserted column fails, and so does
      // one added at the end without a change here.
      std::vector<std::string> expected = before;
      expected.insert(expected.end(), appended.begin(), appended.end());
      EXPECT_EQ(rows[0], expected);
      // Asserted because the next check steps back three fields from the end of the row.
      ASSERT_EQ(rows[1].size(), expected.size());
      EXPECT_EQ(std::vector<std::string>(rows[1].end() - 3, rows[1].end()),
                std::vector<std::string>(std::begin(text_or_empty), std::end(text_or_empty)));
    }

    const auto json_run = ListedRuns(runs)[0];
    const auto json_flash = ListedFlashes(flashes)[0];
    for (const nlohmann::json& object : {json_run, json_flash}) {
      EXPECT_EQ(object["station"], run.station);
      // Both branches are wrapped in json, since ?: needs one common type for a text and a null.
      EXPECT_EQ(object["operator"],
                c.operator_name ? nlohmann::json(*c.operator_name) : nlohmann::json(nullptr));
      EXPECT_EQ(object["slot"], c.slot ? nlohmann::json(*c.slot) : nlohmann::json(nullptr));
      EXPECT_EQ(object["attempt"],
                c.attempt ? nlohmann::json(*c.attempt) : nlohmann::json(nullptr));
    }

    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(FormatRunJUnit(run).c_str()));
    // Each repetition's suite must name its origin itself, as a reader may take suites one by one.
    for (pugi::xml_node suite : doc.child("testsuites").children("testsuite")) {
      EXPECT_EQ(std::string(suite.attribute("hostname").value()), run.station);
      // pugixml gives an empty string for a missing node or attribute, so an unknown value passes
      // whether its property is empty or left out.
      const auto property = [&](const char* name) {
        return std::string(suite.child("properties")
                               .find_child_by_attribute("name", name)
                               .attribute("value")
                               .value());
      };
      EXPECT_EQ(property("station"), run.station);
      EXPECT_EQ(property("operator"), text_or_empty[0]);
      EXPECT_EQ(property("slot"), text_or_empty[1]);
      EXPECT_EQ(property("attempt"), text_or_empty[2]);
    }

    // The table shows the attempt and the slot, "-" where unknown, under their headers.
    for (const std::string& table : {FormatRunsTable(runs), FormatFlashesTable(flashes)}) {
      const std::string header = table.substr(0, table.find('\n'));
      // Everything after the header's line feed; with one record that is a single row.
      const std::string row = table.substr(header.size() + 1);
      EXPECT_NE(header.find("SLOT"), std::string::npos) << header;
      // The two blanks on either side make this a match of a whole cell. A bare "-" would also be
      // found in the dates and in the unit's id.
      EXPECT_NE(row.find("  " + c.slot.value_or("-") + "  "), std::string::npos) << row;
    }
    const std::string table = FormatRunsTable(runs);
    EXPECT_NE(table.find("ATTEMPT"), std::string::npos);
    // The attempt follows the unit's id directly, so the two cells are searched as one text:
    // "Плата-0042  3  " or "Плата-0042  -  ".
    EXPECT_NE(table.find("Плата-0042  " + (c.attempt ? std::to_string(*c.attempt) : "-") + "  "),
              std::string::npos)
        << table;
  }
}

TEST(HistoryTimeTest, IsoText_ReadAndWritten) {
  struct Case {
    const char* text;
    const char* normal;  // nullptr: refused
  };
  // An offset is taken off to reach UTC: 03:00+03:00 is 00:00Z and 00:30-01:00 is 01:30Z. Digits
  // past the milliseconds are cut, not rounded, so .9999 stays in its second as .999. The limits
  // on the year apply after the offset: 1678-01-01T00:30+01:00 is 23:30Z on the last day of 1677
  // and is refused, though its written year is allowed.
  const std::vector<Case> cases{
      {"2026-01-31T09:15:02.250Z", "2026-01-31T09:15:02.250Z"},
      {"2026-01-31", "2026-01-31T00:00:00.000Z"},
      {"2026-01-31 09:15", "2026-01-31T09:15:00.000Z"},
      {"2026-01-31T09:15:02", "2026-01-31T09:15:02.000Z"},
      {"2026-01-31T09:15:02.123456789Z", "2026-01-31T09:15:02.123Z"},
      {"2026-01-31T03:00:00+03:00", "2026-01-31T00:00:00.000Z"},
      {"2026-01-01T00:30:00-01:00", "2026-01-01T01:30:00.000Z"},
      {"2024-02-29", "2024-02-29T00:00:00.000Z"},
      {"1969-12-31T23:59:59.999Z", "1969-12-31T23:59:59.999Z"},
      {"2025-02-29", nullptr},
      {"2026-13-01", nullptr},
      {"2026-01-31T24:00", nullptr},
      {"2026-01-31T09:15:02.", nullptr},
      {"2026-01-31Z junk", nullptr},
      {"31.01.2026", nullptr},
      {"", nullptr},
      // Only instants of the years HistoryTime holds whole: beyond them it would overflow.
      {"1678-01-01", "1678-01-01T00:00:00.000Z"},
      {"2261-12-31T23:59:59.999Z", "2261-12-31T23:59:59.999Z"},
      {"1677-12-31T23:59:59.999Z", nullptr},
      {"2262-04-12", nullptr},
      {"2262-01-01", nullptr},
      {"9999-12-31T23:59:59Z", nullptr},
      {"0000-01-01", nullptr},
      {"1678-01-01T00:30+01:00", nullptr},
      {"2261-12-31T23:30-01:00", nullptr},
      {"2026-01-31T09:15:02.99999999999999999999999999Z", "2026-01-31T09:15:02.999Z"},
      {"+2026-01-31", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto time = ParseIsoTime(c.text);
    // Text that is refused must give no value at all, not a nearest time. The assertion ends the
    // whole test, so the cases after a failing one do not run.
    ASSERT_EQ(time.has_value(), c.normal != nullptr);
    if (time) {
      EXPECT_EQ(FormatIsoTime(*time), c.normal);
    }
  }
}

TEST(Sha256Test, KnownVectors) {
  struct Case {
    std::string message;
    const char* digest;
  };
  // The million bytes are exactly 15,625 blocks of 64, so the padding takes a block of its own.
  // The empty message is nothing but padding.
  const std::vector<Case> cases{
      {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      // 56 bytes: the length no longer fits in the first padded block.
      {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
      {std::string(1'000'000, 'a'),
       "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const Case& c : cases) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(c.message.data());
    // The size is passed along with the pointer, as the hash takes raw bytes and not text ended by
    // a zero.
    EXPECT_EQ(Sha256Hex({bytes, c.message.size()}), c.digest) << c.message.size() << " bytes";
  }
  // Fed in pieces that straddle the blocks, the digest is the same.
  const std::string message(200, 'x');
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(message.data());
  // 63 bytes stop one short of a 64-byte block; 2 more complete it and leave 1 over; 135 then fill
  // the second block, supply a whole third one and leave 8 for finish(). The three sizes add up to
  // 200, so both objects hash the same message.
  Sha256 pieces;
  pieces.update({bytes, 63});
  pieces.update({bytes + 63, 2});
  pieces.update({bytes + 65, 135});
  Sha256 whole;
  whole.update({bytes, message.size()});
  EXPECT_EQ(pieces.finish(), whole.finish());
}

// ---- Rows any station may have written, through every listing ------------------------------

struct HostileText {
  // Shown through SCOPED_TRACE, since the text itself may not be printable.
  const char* name;
  std::string text;
  bool utf8;  // whether JSON can give it back unchanged
};
// Each text aims at one kind of output: escape sequences and a forged row at the terminal table, a
// leading "=" at spreadsheets, a closing tag at XML, and ill-formed UTF-8 at JSON. Some literals
// are split because the next character is a hex digit that the escape would take in ("\xFF" and
// "2"). The text with a zero byte needs its length of 3, or it would end after the "a".
const std::vector<HostileText> kHostileTexts{
    {"NotUtf8",
     "SN\xFF"
     "2",
     false},
    {"Overlong", "\xC0\xAF", false},
    {"Surrogate", "\xED\xA0\x80", false},
    {"TerminalEscapes", "\x1B[2J\x1B]0;owned\x07", true},
    {"ForgedRow", "x\n999  2026-01-01 00:00:00  FORGED  pass", true},
    {"C1Control",
     "\xC2\x9B"
     "31m",
     true},
    {"Nul", std::string("a\0b", 3), true},
    {"Formula", "=cmd|' /C calc'!A0", true},
    {"Markup", "</testsuite><x a=\"&amp;", true},
};

// Puts the same text into every field set here, so a test can compare one field with another. It
// relies on SampleRun having at least two steps and one finding.
SelfTestRun HostileRun(const std::string& text) {
  SelfTestRun run = SampleRun();
  run.dut_id = text;
  run.station = text;
  run.usb_serial = text;
  run.note = text;
  run.operator_name = text;
  run.slot = text;
  run.steps[1].output = text;
  run.findings[0].text = text;
  return run;
}

// The other fields keep their defaults; only the text ones carry the hostile value.
FlashRecord HostileFlash(const std::string& text) {
  FlashRecord flash;
  flash.dut_id = text;
  flash.serial = text;
  flash.station = text;
  flash.message = text;
  flash.operator_name = text;
  flash.slot = text;
  return flash;
}

bool HasControlBytesBesidesLineEnds(const std::string& text) {
  return std::ranges::any_of(text, [](char c) {
    // Where char is signed, bytes of Cyrillic letters are negative and would compare as below 0x20
    // without this cast. Line feeds are let through here because the callers count them with
    // Lines().
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\n') || byte == 0x7F;
  });
}

std::size_t Lines(const std::string& text) {
  return static_cast<std::size_t>(std::ranges::count(text, '\n'));
}

TEST(HistoryHostileRowsTest, Table_OneLineARecord_NoControlBytes) {
  for (const HostileText& hostile : kHostileTexts) {
    SCOPED_TRACE(hostile.name);
    const std::string runs = FormatRunsTable(std::vector<SelfTestRun>{HostileRun(hostile.text)});
    // Two line feeds: one after the header and one after the record. The forged row's own line
    // feed would make a third.
    EXPECT_EQ(Lines(runs), 2u) << runs;
    EXPECT_FALSE(HasControlBytesBesidesLineEnds(runs)) << runs;
    // The value must appear whole and just as TerminalText renders it, neither dropped nor cut
    // short.
    EXPECT_NE(runs.find(TerminalText(hostile.text)), std::string::npos) << runs;
    const std::string flashes =
        FormatFlashesTable(std::vector<FlashRecord>{HostileFlash(hostile.text)});
    EXPECT_EQ(Lines(flashes), 2u) << flashes;
    EXPECT_FALSE(HasControlBytesBesidesLineEnds(flashes)) << flashes;
  }
}

TEST(HistoryHostileRowsTest, Json_ParsesBack_TextKeptOrReplaced) {
  for (const HostileText& hostile : kHostileTexts) {
    SCOPED_TRACE(hostile.name);
    const auto runs = nlohmann::json::parse(
        FormatRunsListingJson(std::vector<SelfTestRun>{HostileRun(hostile.text)}, 0));
    const auto& dut_id = runs["runs"][0]["dut_id"];
    ASSERT_TRUE(dut_id.is_string());
    // Control characters, the zero byte included, are valid UTF-8 and JSON can escape them, so
    // those texts return unchanged. For ill-formed text only the presence of U+FFFD is checked,
    // not how many replace the bad bytes.
    if (hostile.utf8)
      EXPECT_EQ(dut_id.get<std::string>(), hostile.text);
    else
      EXPECT_NE(dut_id.get<std::string>().find("\xEF\xBF\xBD"), std::string::npos);
    // The other fields held the same text, so equality with dut_id shows that all of them are
    // converted alike.
    EXPECT_EQ(runs["runs"][0]["findings"][0]["text"], dut_id);
    EXPECT_EQ(runs["runs"][0]["operator"], dut_id);
    EXPECT_EQ(runs["runs"][0]["slot"], dut_id);
    const auto flashes = ListedFlashes(std::vector<FlashRecord>{HostileFlash(hostile.text)});
    EXPECT_EQ(flashes[0]["message"], dut_id);
  }
}

TEST(HistoryHostileRowsTest, Csv_OneRecordARow_NoFormula) {
  for (const HostileText& hostile : kHostileTexts) {
    SCOPED_TRACE(hostile.name);
    const std::vector<SelfTestRun> runs{HostileRun(hostile.text)};
    for (const std::string& text :
         {FormatRunsCsv(runs),
          FormatFlashesCsv(std::vector<FlashRecord>{HostileFlash(hostile.text)})}) {
      const auto rows = ReadCsv(text);
      ASSERT_GE(rows.size(), 2u);
      for (const auto& row : rows) {
        // Same number of fields in every row: a comma, quote or line break in the text has neither
        // shifted a column nor opened a record.
        ASSERT_EQ(row.size(), rows[0].size()) << text;
        // A spreadsheet may take a cell that starts with one of these characters as a formula, so
        // no field may start with one, the header's included. This looks at the field after
        // unquoting, as quoting alone does not stop it.
        for (const std::string& field : row)
          EXPECT_TRUE(field.empty() ||
                      std::string_view("=+-@\t\r").find(field[0]) == std::string_view::npos)
              << field;
      }
    }
  }
  // Numbers the listing counts itself stay numbers.
  const auto rows = ReadCsv(FormatRunsCsv(std::vector<SelfTestRun>{HostileRun("=1+1")}));
  EXPECT_EQ(rows[1][0], "17");
}

TEST(HistoryHostileRowsTest, JUnit_ParsedByAnXmlParser_TextAsXmlCanHoldIt) {
  for (const HostileText& hostile : kHostileTexts) {
    SCOPED_TRACE(hostile.name);
    SelfTestRun run = HostileRun(hostile.text);
    // Only an aborted run has the error element through which the note is checked below.
    run.result = RunResult::Aborted;
    const std::string xml = FormatRunJUnit(run);
    // The whole document is UTF-8 holding only characters XML allows.
    EXPECT_EQ(XmlText(xml), xml);
    pugi::xml_document doc;
    // c_str() ends at the first zero byte, so one left in the document would cut it short and the
    // parse would fail.
    ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
    // An XML reader gives an attribute's line breaks and tabs back as blanks.
    std::string attribute = XmlText(hostile.text);
    // Brings the expected text into the form an attribute reads back in: "x\n999" becomes "x 999".
    std::ranges::replace_if(
        attribute, [](char c) { return c == '\n' || c == '\t' || c == '\r'; }, ' ');
    const pugi::xml_node suite = doc.child("testsuites").child("testsuite");
    EXPECT_EQ(std::string(suite.child("properties")
                              .find_child_by_attribute("name", "dut_id")
                              .attribute("value")
                              .value()),
              attribute);
    const pugi::xml_node last = *std::next(doc.child("testsuites").children("testsuite").begin());
    // Element text, unlike an attribute, keeps its line breaks, so this compares with XmlText's
    // result directly and not with the blanked copy.
    EXPECT_EQ(std::string(last.find_child_by_attribute("testcase", "name", "run completed")
                              .child("error")
                              .text()
                              .get()),
              XmlText(hostile.text));
    EXPECT_EQ(std::string(suite.attribute("hostname").value()), attribute);
    // These come from different fields of the run that hold the same text, so one expectation
    // serves them all.
    for (const char* name : {"station", "operator", "slot"})
      EXPECT_EQ(std::string(suite.child("properties")
                                .find_child_by_attribute("name", name)
                                .attribute("value")
                                .value()),
                attribute)
          << name;
  }
}

// A store any station writes may hold details nested far deeper than any parser's stack: they are
// shown as the text they are, never parsed.
TEST(HistoryHostileRowsTest, DetailsNestedFarTooDeep_ShownAsText) {
  SelfTestRun run = SampleRun();
  // Balanced, so the text is valid JSON and only its depth of 200,000 can be the reason to leave
  // it unparsed.
  const std::string deep = std::string(200'000, '[') + std::string(200'000, ']');
  run.findings[0].details_json = deep;
  run.findings[0].text = "X2 never became active";
  const auto parsed = ListedRuns(std::vector<SelfTestRun>{run});
  // Equality with the string shows that the details were quoted. Embedded as arrays, they would
  // compare as a different type.
  EXPECT_EQ(parsed[0]["findings"][0]["details"], deep);
  pugi::xml_document doc;
  // The JUnit report takes the same details and must still be well formed.
  EXPECT_TRUE(doc.load_string(FormatRunJUnit(run).c_str()));
  // At the limit, details are still JSON.
  run.findings[0].details_json =
      std::string(kDetailsMaxDepth, '[') + std::string(kDetailsMaxDepth, ']');
  // An array and not a string: the limit is inclusive, so exactly kDetailsMaxDepth levels are
  // still parsed.
  EXPECT_TRUE(ListedRuns(std::vector<SelfTestRun>{run})[0]["findings"][0]["details"].is_array());
}

}  // namespace
