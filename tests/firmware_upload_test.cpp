// The image upload: header, blocks, progress positions, and where it stops.
#include "board/firmware_upload.h"

#include <numeric>

#include "board/identification.h"
#include "tests/support/board_fixture.h"
#include "tests/support/scripted_hid_platform.h"

namespace {

// Uploads made-up images and checks the reports sent, the progress positions and what the board
// holds afterwards. The fixture's tests run against an emulated board already identified as a
// bootloader, whose transfer log starts empty. One test swaps it for a script of expected reports,
// to refuse a report in the middle of the data, and the last calls the progress arithmetic
// directly.
std::vector<std::uint8_t> Image(std::size_t size) {
  // Adding i >> 9 shifts the pattern by one per 512-byte block, so neighbouring blocks differ:
  // byte 0 is 0, byte 512 is 1.
  std::vector<std::uint8_t> image(size);
  // Command markers inside the image must travel as data.
  for (std::size_t i = 0; i < size; ++i)
    image[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
  return image;
}

class UploadTest : public EmulatedBoardTest {
 protected:
  void SetUp() override {
    board = &hid.board(hid.add_board(FirmwareKind::Bootloader));
    IdentifyBoard(handle, doInsert);
    ASSERT_TRUE(boot_dev.connected);
    // Identification has its own traffic; dropping it makes the upload's header the first transfer
    // the tests count.
    hid.clear_transfers();
  }
  BoardEmulator* board = nullptr;
  std::vector<int> positions;
  std::function<void(int)> record = [this](int p) { positions.push_back(p); };
};

TEST_F(UploadTest, ShippedImageSize_ArrivesWholeAndTheBoardRestartsIntoTheApplication) {
  const auto image = Image(233872);
  MemoryImageStream stream(image);
  EXPECT_TRUE(UploadFirmware(handle, stream, record));

  EXPECT_EQ(Hex(std::span(hid.transfers().front().report).first(11)),
            "00 55 06 90 91 03 00 03 00 00 00");
  // 456 full blocks of eight 64-byte reports cover 233,472 bytes; the 400 left take seven more,
  // and the header is the extra one.
  EXPECT_EQ(hid.transfers().size(), 1u + 456 * 8 + 7);  // 3,656 set-feature calls, no reads
  EXPECT_EQ(positions.size(), 457u);
  EXPECT_EQ(positions.back(), 100);
  EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
  EXPECT_EQ(board->received_image(), image);
  EXPECT_EQ(board->kind(), FirmwareKind::MarkedApplication);
  EXPECT_EQ(board->app_version(), 0x00010009u);
}

TEST_F(UploadTest, MultipleOfTheBlock_ClosingPassSendsNothingAndShows100Again) {
  const auto image = Image(4096);
  MemoryImageStream stream(image);
  EXPECT_TRUE(UploadFirmware(handle, stream, record));
  // Eight blocks give nine positions, the closing pass adding the second 100. Halves go to the
  // even number: 12.5 to 12, 37.5 to 38.
  EXPECT_EQ(positions, (std::vector<int>{12, 25, 38, 50, 62, 75, 88, 100, 100}));
  EXPECT_EQ(hid.transfers().size(), 1u + 64) << "no empty report";
  EXPECT_EQ(board->received_image(), image);
}

TEST_F(UploadTest, HeaderRefused_NoDataSent) {
  board->refuse_command(CMD_BEGIN_UPDATE);
  const auto image = Image(1000);
  MemoryImageStream stream(image);
  EXPECT_FALSE(UploadFirmware(handle, stream, record));
  // The refused header is itself logged, hence one transfer and not zero.
  EXPECT_EQ(hid.transfers().size(), 1u);
  EXPECT_TRUE(positions.empty());
}

TEST_F(UploadTest, EmptyImage_SendsNothing) {
  MemoryImageStream stream(std::span<const std::uint8_t>{});
  EXPECT_FALSE(UploadFirmware(handle, stream, record));
  EXPECT_TRUE(hid.transfers().empty());
  EXPECT_TRUE(positions.empty());
}

TEST(UploadScripted, SecondBlockRefused_StopsThereWithTheFirstBlocksPosition) {
  ScriptedHidPlatform hid;
  ScopedHidBinding binding{hid};
  const THandle handle = hid.open("board");
  hid.expect_set("00 55 06 00 10 00 00 00 00 00 00");
  for (int i = 0; i < 8; ++i)
    hid.expect_set("00");
  // The ninth data report opens the second block, so only 512 of 4096 bytes have counted.
  hid.expect_set("00", false);
  const auto image = Image(4096);
  MemoryImageStream stream(image);
  std::vector<int> positions;
  EXPECT_FALSE(UploadFirmware(handle, stream, [&](int p) { positions.push_back(p); }));
  EXPECT_EQ(positions, std::vector<int>{12});
  hid.verify_all_used();
  hid.close(handle);
}

TEST(UploadProgress, RoundsHalfToEvenWithoutOverflow) {
  struct Case {
    std::uint64_t sent, size;
    int position;
  };
  // 233,472 of 233,872 is 99.83 percent, so 100 can show before the last block is sent. A size of
  // zero gives 0 whatever was sent.
  for (const Case& c : {Case{512, 4096, 12}, Case{1536, 4096, 38}, Case{2560, 4096, 62},
                        Case{3584, 4096, 88}, Case{1, 3, 33}, Case{2, 3, 67}, Case{0, 10, 0},
                        Case{233472, 233872, 100}, Case{233000, 233872, 100},
                        // sizes whose sent * 100 would not fit in 32 bits
                        Case{4'000'000'000, 4'000'000'000, 100}, Case{50'000'000, 100'000'000, 50},
                        Case{5, 0, 0}}) {
    EXPECT_EQ(ProgressPosition(c.sent, c.size), c.position) << c.sent << "/" << c.size;
  }
}

}  // namespace
