#include "cli/station_events.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/iso_time.h"
#include "base/json_text.h"
#include "cli/platform.h"
#include "cli/reports.h"
#include "cli/station_terminal.h"
#include "cli/stop_request.h"

namespace {

// What the events file is called in messages.
constexpr char kEventsFile[] = "the events file";

}  // namespace

std::string EventLine(const std::string& time, const std::string& event, const std::string& slot,
                      const std::string& dut_id, const nlohmann::ordered_json& fields) {
  nlohmann::ordered_json line = {{"time", time}, {"event", event}, {"slot", slot}};
  line["dut_id"] =
      dut_id.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(dut_id);
  for (const auto& [key, value] : fields.items())
    line[key] = value;
  return JsonText(line);
}

CliResult<std::unique_ptr<StationEvents>> StationEvents::Open(const std::string& path,
                                                              Console& console) {
  auto events = std::make_unique<StationEvents>();
  if (path == "-") {
    events->console_ = &console;
    return events;
  }
  CliResult<AppendFile> file = AppendFile::Open(path, kEventsFile);
  if (!file)
    return file.error();
  events->path_ = path;
  events->file_ = std::move(file.value());
  events->reopen_console_ = &console;
  return events;
}

std::unique_ptr<StationEvents> StationEvents::ToListener(LineListener listener) {
  auto events = std::make_unique<StationEvents>();
  events->listener_ = std::move(listener);
  return events;
}

void StationEvents::write(const std::string& event, const std::string& slot,
                          const std::string& dut_id, const Json& fields) {
  if (console_ == nullptr && !file_.is_open() && !listener_)
    return;
  std::string line =
      EventLine(FormatIsoTime(std::chrono::system_clock::now()), event, slot, dut_id, fields);
  if (listener_) {
    listener_(line);
    return;
  }
  line += "\n";
  if (console_ != nullptr) {
    // The console serialises its writes and, losing a stream that fails, asks the program to stop.
    if (CliResult<> written = console_->data(line); !written) {
      const std::lock_guard guard(mutex_);
      if (!lost_)
        lost_ = Failure{ExitCode::Interrupted, "events: " + written.error().message};
    }
    return;
  }
  const std::lock_guard guard(mutex_);
  if (lost_)
    return;
  if (TakeReopenRequest())
    reopen();
  errno = 0;
  if (!file_.append(line)) {
    lost_ = Failure{ExitCode::Interrupted,
                    "cannot write the events file " + path_ + ": " + AppendFile::LastError()};
    // A reader that gets no more events must not think the line stands still.
    RequestStop();
  }
}

void StationEvents::reopen() {
  CliResult<AppendFile> file = AppendFile::Open(path_, kEventsFile);
  if (!file) {
    if (reopen_console_ != nullptr)
      reopen_console_->error(file.error().message + "; the events go on to the file opened before");
    return;
  }
  file_ = std::move(file.value());
}

std::optional<Failure> StationEvents::lost() const {
  const std::lock_guard guard(mutex_);
  return lost_;
}
