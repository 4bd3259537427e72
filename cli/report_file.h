// A report file written whole or not at all, and only where it is named. The bytes go to a file
// made new in the target's folder under an unpredictable name (exclusive creation: nothing that
// is already there, such as a planted link or FIFO, is ever opened), are synced to the disk, and
// then replace the target in one rename; the folder is synced after it. A failure leaves no
// temporary file behind and the target as it was.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "base/text_sink.h"
#include "cli/cli_result.h"

// The temporary file's name: this prefix, 16 random hexadecimal digits, this suffix.
inline constexpr char kTemporaryNamePrefix[] = ".tv7r45-report-";
inline constexpr char kTemporaryNameSuffix[] = ".tmp";
// How many names are tried before the write gives up: a name already taken is passed over.
inline constexpr int kTemporaryNameTries = 16;
// Why the write gave up then.
inline constexpr char kNamesTaken[] = "every temporary name tried in its folder was taken";

// Gives the name (without a folder) of the next temporary file to try.
using TemporaryNames = std::function<std::string()>;
// A fresh name from the system's random source at every call.
std::string RandomTemporaryName();

// Writes a document a piece at a time into the sink it is given; a failure when what it writes
// from (a run's journal) fails.
using DocumentSource = std::function<CliResult<>(const TextSink&)>;

// Whether a report can be written at path, found out before anything is done that the report
// would tell of: a temporary file is made in its folder as the write would make it, and removed.
// "-" (standard output) always can. A failure is the write's own: "cannot write PATH: why".
CliResult<> ProbeReportFile(const std::string& path,
                            const TemporaryNames& names = RandomTemporaryName);

// Replaces the file at path with what source writes, as above; a source that fails leaves the
// target as it was too.
CliResult<> ReplaceFileStreamed(const std::string& path, const DocumentSource& source,
                                const TemporaryNames& names = RandomTemporaryName);
// Replaces the file at path with bytes, as above; names gives the temporary names (tests plant
// things at them). The file is made with mode 0644 less the umask. A failure is a usage failure:
// "cannot write PATH: why".
inline CliResult<> ReplaceFileWhole(const std::string& path, std::string_view bytes,
                                    const TemporaryNames& names = RandomTemporaryName) {
  return ReplaceFileStreamed(
      path,
      [bytes](const TextSink& write) -> CliResult<> {
        write(bytes);
        return {};
      },
      names);
}
