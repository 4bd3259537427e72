// The firmware kinds' one name table: every name of every kind, both ways, and names of no kind.
#include "device/firmware_kind.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

namespace {

struct KindCase {
  FirmwareKind kind;
  std::uint16_t dev_code;
  std::string_view option_word;
  std::string_view report_word;  // stored in the history: never changes
};

const KindCase kKinds[] = {
    {FirmwareKind::MarkedApplication, 0x5A0E, "app", "application"},
    {FirmwareKind::UnmarkedApplication, 0x5A05, "app-old", "application-unmarked"},
    {FirmwareKind::Bootloader, 0x5A02, "bootloader", "bootloader"},
};

TEST(FirmwareKindNames, EveryKind_EachNameBothWays) {
  for (const KindCase& c : kKinds) {
    SCOPED_TRACE(c.option_word);
    EXPECT_EQ(DeviceCodeOf(c.kind), c.dev_code);
    EXPECT_EQ(OptionWord(c.kind), c.option_word);
    EXPECT_EQ(ReportWord(c.kind), c.report_word);
    EXPECT_EQ(FirmwareKindOfCode(c.dev_code), c.kind);
    EXPECT_EQ(FirmwareKindOfOptionWord(c.option_word), c.kind);
    EXPECT_EQ(FirmwareKindOfReportWord(c.report_word), c.kind);
  }
}

TEST(FirmwareKindNames, NamesOfNoKind_Refused) {
  for (const std::uint16_t code : {0x0000, 0x0E5A, 0x5A00, 0xFFFF}) {
    EXPECT_EQ(FirmwareKindOfCode(code), std::nullopt) << code;
  }
  // Each word belongs to its own use only: a report word is no option word, and the reverse.
  for (const std::string_view word : {"", "App", "app ", "application", "application-unmarked"}) {
    EXPECT_EQ(FirmwareKindOfOptionWord(word), std::nullopt) << word;
  }
  for (const std::string_view word : {"", "Application", "app", "app-old", "application "}) {
    EXPECT_EQ(FirmwareKindOfReportWord(word), std::nullopt) << word;
  }
}

TEST(FirmwareKindNames, OptionWords_InTheTablesOrder) {
  EXPECT_EQ(FirmwareOptionWords(), (std::vector<std::string>{"app", "app-old", "bootloader"}));
  EXPECT_EQ(FirmwareOptionWordList(", "), "app, app-old, bootloader");
}

}  // namespace
