// The image the program carries: embedded whole and unchanged.
#include "resources/firmware_image.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

// Drains the embedded image's stream in reads of at most 512 bytes and compares the result with
// the file at the configured path, then holds the shipped image to its fixed size and version.
TEST(EmbeddedImage, StreamsTheBuiltInFileUnchanged) {
  EmbeddedImageStream stream;
  ASSERT_TRUE(stream.is_open());
  std::ifstream file(TV7R45_FIRMWARE_IMAGE_PATH, std::ios::binary);
  const std::vector<std::uint8_t> expected((std::istreambuf_iterator<char>(file)),
                                           std::istreambuf_iterator<char>());
  ASSERT_EQ(stream.size(), expected.size());
  // Ten bytes of room past the end let a stream that gives too much show up as a longer result.
  std::vector<std::uint8_t> read(expected.size() + 10);
  std::size_t at = 0;
  while (std::size_t n =
             stream.read(std::span(read).subspan(at, std::min<std::size_t>(512, read.size() - at))))
    at += n;
  read.resize(at);
  EXPECT_EQ(read, expected);
}

TEST(EmbeddedImage, ShippedPlaceholderHasTheAnnouncedSizeAndVersion) {
  EmbeddedImageStream stream;
  // The fixed numbers hold for the shipped file alone.
  if (std::string(TV7R45_FIRMWARE_IMAGE_PATH).find("/resources/tv7r45_update.bin") ==
      std::string::npos) {
    GTEST_SKIP() << "another image is built in";
  }
  EXPECT_EQ(stream.size(), 233872u);
  EXPECT_EQ(std::vector<int>(std::begin(kImageVersion), std::end(kImageVersion)),
            (std::vector<int>{1, 0, 9}));
}
