// The station's events as JSON lines, for a PLC or a MES that reads them as they come: one
// object a line, each with "time", "event", "slot" and "dut_id", flushed when written.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "cli/append_file.h"
#include "cli/cli_result.h"
#include "cli/console.h"

class StationEvents {
 public:
  using Json = nlohmann::ordered_json;

  // Nowhere: events are only shown.
  StationEvents() = default;
  // To standard output through the console ("-"), or appended to the file at path (a station
  // that starts again adds to what the reader already has), opened as AppendFile opens it. A
  // usage failure when the file cannot be opened or is no regular file.
  static CliResult<std::unique_ptr<StationEvents>> Open(const std::string& path, Console& console);

  // To a listener that takes each line (without its newline): for programs that drive the
  // station's units themselves.
  using LineListener = std::function<void(const std::string& line)>;
  static std::unique_ptr<StationEvents> ToListener(LineListener listener);

  // Writes one event: time, event, slot, dut_id (null when the unit has none yet), then fields.
  // Safe from every slot's thread; a write that fails loses the stream as the console does.
  // A file is opened again first when a reopen was asked for (TakeReopenRequest: after a log
  // rotation); one that cannot be is said on the console, and the lines go on to the file
  // opened before, nothing lost.
  void write(const std::string& event, const std::string& slot, const std::string& dut_id,
             const Json& fields = Json::object());

  // Why the events stopped reaching their reader (the first write that failed); none while
  // every line got through.
  std::optional<Failure> lost() const;

 private:
  Console* console_ = nullptr;  // for "-"
  LineListener listener_;
  // Called with mutex_ held.
  void reopen();

  AppendFile file_;                    // open when the events go to a file
  std::string path_;                   // the file's, for the message when it is lost
  Console* reopen_console_ = nullptr;  // where a failed reopen is said
  std::optional<Failure> lost_;
  mutable std::mutex mutex_;
};

// One event's line (no newline), with the time given.
std::string EventLine(const std::string& time, const std::string& event, const std::string& slot,
                      const std::string& dut_id, const nlohmann::ordered_json& fields);
