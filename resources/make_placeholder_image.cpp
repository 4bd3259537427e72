// Writes the placeholder firmware image that the program carries until a real image is built in:
// 233,872 bytes, a readable banner and then a fixed pseudo-random sequence, the same every run.
// Usage: make_placeholder_image OUTPUT
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

constexpr std::size_t kImageSize = 233872;
constexpr std::string_view kBanner =
    "TV7R45 placeholder image 1.0.9 -- not a firmware, do not flash\n";
constexpr std::uint32_t kSeed = 0x7E457E45;

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT\n", argv[0]);
    return 2;
  }
  std::vector<char> image(kBanner.begin(), kBanner.end());
  std::uint32_t x = kSeed;
  while (image.size() < kImageSize) {
    // xorshift32: reproducible on every machine and compiler.
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    image.push_back(static_cast<char>(x & 0xFF));
  }
  std::ofstream out(argv[1], std::ios::binary);
  out.write(image.data(), static_cast<std::streamsize>(image.size()));
  return out ? 0 : 1;
}
