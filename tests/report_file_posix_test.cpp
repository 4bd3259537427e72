// Report files written whole or not at all, and only where named, in a folder where someone else
// plants links and FIFOs at the names the temporary file could take.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli/report_file.h"
#include "tests/cli_tool_support.h"

namespace {

namespace fs = std::filesystem;

constexpr char kReport[] = "{\"result\": \"pass\"}\n";
constexpr char kSecret[] = "root:secret\n";

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class ReportFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = Scratch(std::string("report_file_") +
                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
    std::ofstream(folder_ / "secret") << kSecret;
  }

  // A link to the secret file and a FIFO, planted at two names.
  void Plant(const std::string& link, const std::string& fifo) {
    fs::create_symlink(folder_ / "secret", folder_ / link);
    ASSERT_EQ(::mkfifo((folder_ / fifo).c_str(), 0666), 0);
    // Held open for reading, the FIFO would take a write at once instead of hanging: whatever
    // reaches it shows.
    fifo_reader_ = ::open((folder_ / fifo).c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(fifo_reader_, 0);
  }
  void TearDown() override {
    if (fifo_reader_ >= 0)
      ::close(fifo_reader_);
  }

  // The planted things as they were planted: the link's target unchanged, the FIFO unwritten.
  void ExpectPlantedUntouched() {
    EXPECT_EQ(ReadAll(folder_ / "secret"), kSecret);
    char byte = 0;
    EXPECT_LE(::read(fifo_reader_, &byte, 1), 0) << "the FIFO was written";
  }

  std::set<std::string> Entries() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder_))
      names.insert(entry.path().filename().string());
    return names;
  }

  // Gives these names in turn, over and over.
  static TemporaryNames Cycle(std::vector<std::string> names) {
    return [names, next = std::size_t{0}]() mutable { return names[next++ % names.size()]; };
  }

  fs::path folder_;
  int fifo_reader_ = -1;
};

TEST_F(ReportFileTest, LinkAndFifoAtTheFirstNames_PassedOverReportWhole) {
  Plant("planted-link", "planted-fifo");
  // The target's own name is a planted link too: it is replaced, never written through.
  fs::create_symlink(folder_ / "secret", folder_ / "report.json");
  const std::string target = (folder_ / "report.json").string();
  const CliResult<> written =
      ReplaceFileWhole(target, kReport, Cycle({"planted-link", "planted-fifo", "free"}));
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(ReadAll(target), kReport);
  ExpectPlantedUntouched();
  EXPECT_EQ(Entries(),
            (std::set<std::string>{"planted-fifo", "planted-link", "report.json", "secret"}))
      << "no temporary file left";
}

TEST_F(ReportFileTest, EveryNamePlanted_FailsSayingWhyTargetAsItWas) {
  Plant("planted-link", "planted-fifo");
  const std::string target = (folder_ / "report.json").string();
  std::ofstream(target) << "the last report\n";
  const CliResult<> written =
      ReplaceFileWhole(target, kReport, Cycle({"planted-link", "planted-fifo"}));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, ExitCode::Usage);
  EXPECT_EQ(written.error().message, "cannot write " + target + ": " + kNamesTaken);
  EXPECT_EQ(ReadAll(target), "the last report\n");
  ExpectPlantedUntouched();
}

TEST_F(ReportFileTest, RenameFails_NoTemporaryFileLeft) {
  // A folder at the target's name (with something in it) takes no rename.
  fs::create_directories(folder_ / "report.json" / "inside");
  const CliResult<> written =
      ReplaceFileWhole((folder_ / "report.json").string(), kReport, Cycle({"temporary"}));
  ASSERT_FALSE(written);
  EXPECT_EQ(Entries(), (std::set<std::string>{"report.json", "secret"}));
}

TEST_F(ReportFileTest, SourceFailsMidway_TargetAsItWasNoTemporaryLeft) {
  const std::string target = (folder_ / "report.json").string();
  std::ofstream(target) << "the last report\n";
  const CliResult<> written = ReplaceFileStreamed(
      target,
      [](const TextSink& write) -> CliResult<> {
        write("{\"steps\": [");
        return Failure{ExitCode::BoardLost, "the run's journal cannot be read"};
      },
      Cycle({"temporary"}));
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().code, ExitCode::Usage);
  EXPECT_EQ(written.error().message,
            "cannot write " + target + ": the run's journal cannot be read");
  EXPECT_EQ(ReadAll(target), "the last report\n");
  EXPECT_EQ(Entries(), (std::set<std::string>{"report.json", "secret"}));
}

TEST_F(ReportFileTest, MissingFolder_FailsSayingWhy) {
  const std::string target = (folder_ / "absent" / "report.json").string();
  const CliResult<> written = ReplaceFileWhole(target, kReport);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().message, "cannot write " + target + ": No such file or directory");
}

TEST_F(ReportFileTest, ModeIs0644LessTheUmask) {
  const mode_t old_mask = ::umask(027);
  const CliResult<> written = ReplaceFileWhole((folder_ / "report.json").string(), kReport);
  ::umask(old_mask);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(fs::status(folder_ / "report.json").permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

}  // namespace
