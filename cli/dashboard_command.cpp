#include "cli/dashboard_command.h"

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "base/host_name.h"
#include "base/text_checks.h"
#include "cli/exit_codes.h"
#include "cli/platform.h"
#include "cli/stop_request.h"
#include "history/history_store.h"
#include "web/dashboard.h"
#include "web/dashboard_server.h"
#include "web/dashboard_token.h"
#include "web/listen_address.h"
#include "web/request_guard.h"

namespace {

constexpr std::chrono::milliseconds kStopPoll{100};
constexpr std::size_t kHostNameMaxBytes = 253;
constexpr std::string_view kLoopbackNames[] = {"localhost", "127.0.0.1", "::1"};

// The names a browser's Host header may carry: the address listened on (unless it is every
// address), the loopback names, the machine's name when it listens on every address, and those
// given.
CliResult<std::vector<std::string>> HostNames(const CliOptions& options,
                                              const ListenAddress& listen) {
  std::vector<std::string> names;
  const auto add = [&names](std::string name) {
    name = LowerAscii(name);
    if (!name.empty() && std::ranges::find(names, name) == names.end())
      names.push_back(std::move(name));
  };
  if (!listen.wildcard)
    add(listen.address);
  for (std::string_view name : kLoopbackNames)
    add(std::string(name));
  if (listen.wildcard)
    add(HostName());
  for (const std::string& name : options.allow_hosts) {
    const bool fits = std::ranges::all_of(name, [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
             c == '-' || c == '.' || c == ':';
    });
    if (name.empty() || name.size() > kHostNameMaxBytes || !fits)
      return Failure{ExitCode::Usage,
                     "--allow-host takes a host name or address (letters, digits, - . :)"};
    add(name);
  }
  return names;
}

// The token: read from --token-file, or made where one is needed (any address but loopback);
// none on loopback without a file. made tells that it was made here, to be shown once.
CliResult<std::optional<std::string>> ChooseToken(const CliOptions& options,
                                                  const ListenAddress& listen, bool& made) {
  made = false;
  if (!options.token_file.empty()) {
    auto read = ReadDashboardToken(FilePath(options.token_file));
    if (!read)
      return Failure{ExitCode::Usage, read.error().message};
    return std::optional<std::string>(read.value());
  }
  if (listen.loopback)
    return std::optional<std::string>();
  auto token = MakeDashboardToken();
  if (!token)
    return Failure{ExitCode::Usage, token.error().message};
  made = true;
  return std::optional<std::string>(token.value());
}

}  // namespace

int RunDashboardCommand(const CliOptions& options, Console& console) {
  if (options.no_history)
    return Fail(console, {ExitCode::Usage, "--no-history leaves no history to show"});
  if (auto location = ParseHistoryLocation(options.history);
      !location && location.error().kind == HistoryErrorKind::BadLocation)
    return Fail(console, {ExitCode::Usage, location.error().message});
  ListenAddress listen = DefaultListenAddress();
  if (!options.listen.empty()) {
    auto parsed = ParseListenAddress(options.listen);
    if (!parsed)
      return Fail(console, {ExitCode::Usage, parsed.error().message});
    listen = parsed.value();
  }
  auto names = HostNames(options, listen);
  if (!names)
    return Fail(console, names.error());
  bool token_made = false;
  auto token = ChooseToken(options, listen, token_made);
  if (!token)
    return Fail(console, token.error());

  DashboardSettings settings;
  settings.access.host_names = std::move(names.value());
  settings.access.token = token.value();
  settings.refresh_seconds = options.refresh_s;
  // The server answers from a pool of threads, and a summary of a big store needs much memory for
  // a moment: with an arena a thread, each would keep its own peak for good. The store is read
  // by one request at a time anyway, so one arena costs no waiting and returns what it freed.
  mallopt(M_ARENA_MAX, 1);
  StoreAccess store(options.history);
  Dashboard dashboard(std::move(settings), store);
  DashboardServer server(dashboard);
  const auto port = server.start(listen);
  if (!port)
    return Fail(console, {ExitCode::ListenFailed, port.error().message});

  // The URL goes to standard output alone; a token made here is shown in it this once, and
  // nowhere else.
  const std::string host = listen.wildcard
                               ? (HostName().empty() ? std::string("localhost") : HostName())
                               : listen.address;
  ListenAddress shown = listen;
  shown.address = host;
  std::string url = "http://" + UrlAuthority(shown, port.value()) + "/";
  if (token_made)
    url += "?token=" + *token.value();
  console.line(url);
  console.progress(std::string("dashboard: serving ") +
                       (listen.loopback ? "this machine only" : "the network") +
                       (token.value() ? ", with a token" : "") + "; Ctrl-C stops it",
                   true);
  while (!StopRequested())
    std::this_thread::sleep_for(kStopPoll);
  server.stop();
  return ToInt(ExitCode::Success);
}
