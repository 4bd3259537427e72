#include "cli/station_events.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include "base/iso_time.h"
#include "base/json_text.h"
#include "cli/platform.h"
#include "cli/reports.h"
#include "cli/stop_request.h"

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
  errno = 0;
  events->path_ = path;
  events->file_.open(FilePath(path), std::ios::binary | std::ios::app);
  if (!events->file_.is_open()) {
    return Failure{ExitCode::Usage, "cannot open the events file " + path + ": " +
                                        std::strerror(errno != 0 ? errno : EIO)};
  }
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
  errno = 0;
  if (!file_.write(line.data(), static_cast<std::streamsize>(line.size())).flush()) {
    lost_ = Failure{ExitCode::Interrupted, "cannot write the events file " + path_ + ": " +
                                               std::strerror(errno != 0 ? errno : EIO)};
    // A reader that gets no more events must not think the line stands still.
    RequestStop();
  }
}

std::optional<Failure> StationEvents::lost() const {
  const std::lock_guard guard(mutex_);
  return lost_;
}
