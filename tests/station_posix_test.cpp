// The station's answers to signals on POSIX: the events file reopened after a log rotation
// (SIGUSR1) and the table drawn again for a terminal of another size (SIGWINCH).
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "cli/station_events.h"
#include "cli/station_output.h"
#include "cli/station_terminal.h"

namespace {

int CodePoints(const std::string& text) {
  int count = 0;
  for (const char c : text)
    count += (static_cast<unsigned char>(c) & 0xC0) == 0x80 ? 0 : 1;
  return count;
}

std::string FileText(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// After a log rotation moved the file away, SIGUSR1 has the next line go to a new file at the
// name; the rotated one keeps what it had, nothing lost or doubled.
TEST(StationEventsFile, Sigusr1AfterRotation_NextLineInANewFile) {
  namespace fs = std::filesystem;
  const fs::path folder =
      fs::path(::testing::TempDir()) / ("station_events_" + std::to_string(::getpid()));
  fs::remove_all(folder);
  fs::create_directories(folder);
  const fs::path path = folder / "events.jsonl";
  const fs::path rotated = folder / "events.jsonl.1";
  Console console(false, true);
  auto events = StationEvents::Open(path.string(), console);
  ASSERT_TRUE(events) << events.error().message;
  events.value()->write("slot_ready", "A", "");
  fs::rename(path, rotated);
  events.value()->write("arrival", "A", "");  // no reopen asked for: still the rotated file
  InstallStationSignals();
  ASSERT_EQ(std::raise(SIGUSR1), 0);
  events.value()->write("removal", "A", "");
  EXPECT_FALSE(events.value()->lost());
  const std::string old_lines = FileText(rotated);
  const std::string new_lines = FileText(path);
  EXPECT_EQ(std::ranges::count(old_lines, '\n'), 2) << old_lines;
  EXPECT_NE(old_lines.find("\"arrival\""), std::string::npos) << old_lines;
  EXPECT_EQ(std::ranges::count(new_lines, '\n'), 1) << new_lines;
  EXPECT_NE(new_lines.find("\"removal\""), std::string::npos) << new_lines;
  fs::remove_all(folder);
}

// A terminal that changed its size: SIGWINCH asks for the table again, and it is drawn to the
// new width, each slot still one line.
TEST(StationTable, Resized_DrawnAgainToTheNewWidth) {
  InstallStationSignals();
  (void)TakeResizeRequest();
  ASSERT_EQ(std::raise(SIGWINCH), 0);
  EXPECT_TRUE(TakeResizeRequest());
  EXPECT_FALSE(TakeResizeRequest()) << "taken once";

  std::FILE* table = std::tmpfile();
  ASSERT_NE(table, nullptr);
  Console console(false, true);
  StationEvents events;
  {
    ScreenSettings screen;
    screen.table = table;
    screen.width = 100;
    screen.station = "line-3";
    StationOutput output(console, events, screen);
    output.update("pci-0000:00:14.0-usb-0:2.1:1.0", [](SlotRow& row) {
      row.phase = SlotPhase::Failed;
      row.dut_id = "UNIT-0123456789";
      row.detail = "Вход X5:A12 не стал активным: обрыв провода шага 4 или его контакта";
    });
    output.resize(24);
  }
  std::fflush(table);
  std::rewind(table);
  std::string drawn;
  for (int c = std::fgetc(table); c != EOF; c = std::fgetc(table))
    drawn += static_cast<char>(c);
  std::fclose(table);
  const std::string last = drawn.substr(drawn.rfind("\033[H") + 3);
  std::vector<std::string> lines;
  for (std::size_t from = 0, end; (end = last.find("\033[K\n", from)) != std::string::npos;
       from = end + 4)
    lines.push_back(last.substr(from, end - from));
  ASSERT_EQ(lines.size(), 4u) << last;  // header, columns, the slot, the totals
  for (const std::string& line : lines)
    EXPECT_LE(CodePoints(line), 24) << line;
  EXPECT_NE(lines[2].find("БРАК"), std::string::npos) << lines[2];
}

}  // namespace
