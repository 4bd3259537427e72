// libFuzzer target for what the command line reads from its user: its arguments, an image
// file, a harness fault and a version. The first byte chooses the reader; the rest is its input.
// Every reader must end with a result or a message, and what it accepts must read back the same.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_options.h"
#include "cli/flash.h"
#include "device/version_word.h"
#include "sim/harness_fault.h"
#include "tests/support/harness_fault_text.h"

namespace {

void Check(bool condition) {
  if (!condition)
    std::abort();
}

// Arguments separated by NUL bytes, after the program's name.
void Arguments(std::string_view input) {
  std::vector<std::string> args{"tv7r45-cli"};
  std::size_t start = 0;
  while (start <= input.size()) {
    const std::size_t end = std::min(input.find('\0', start), input.size());
    args.emplace_back(input.substr(start, end - start));
    start = end + 1;
  }
  std::vector<const char*> argv;
  for (const std::string& arg : args)
    argv.push_back(arg.c_str());
  std::ostringstream out;
  std::ostringstream err;
  const CliOptions options = ParseCliOptions(static_cast<int>(argv.size()), argv.data(), out, err);
  if (options.exit_code && *options.exit_code != 0)
    Check(!err.str().empty());
}

// The input as an image file: read back whole, or refused with a message.
void ImageFile(std::string_view input) {
  static const std::string path = "/tmp/tv7r45_cli_input_fuzz." + std::to_string(getpid()) + ".bin";
  {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(input.data(), static_cast<std::streamsize>(input.size()));
  }
  const CliResult<std::vector<std::uint8_t>> loaded = LoadImageFile(path);
  if (!loaded) {
    Check(!loaded.error().message.empty() && input.empty());
  } else {
    const std::vector<std::uint8_t>& bytes = loaded.value();
    Check(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()) == input);
  }
}

void Fault(std::string_view input) {
  const auto fault = ParseHarnessFault(input);
  if (!fault) {
    Check(!fault.error().message.empty());
    return;
  }
  const auto again = ParseHarnessFault(FaultText(fault.value()));
  Check(again && again.value() == fault.value());
}

void Version(std::string_view input) {
  const std::optional<std::uint32_t> version = ParseVersion(input);
  if (!version)
    return;
  Check((*version >> 24) == 0);
  Check(ParseVersion(PlainVersionText(*version)) == version);
  Check(ParseVersion(VersionText(*version)) == version);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  switch (data[0] % 4) {
    case 0:
      Arguments(input);
      break;
    case 1:
      ImageFile(input);
      break;
    case 2:
      Fault(input);
      break;
    default:
      Version(input);
      break;
  }
  return 0;
}
