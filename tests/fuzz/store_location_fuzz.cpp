// libFuzzer target for the store's location: its reading, the masking of its passwords, and the
// messages of opening one that cannot be reached (libpq's defaults point at a socket folder that
// does not exist: no network). The first byte puts a password marker where the input says; no
// message may hold it wherever libpq or the location's own reader takes it for a password.
#include <libpq-fe.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "history/history_store.h"
#include "history/store_location.h"

namespace {

constexpr std::string_view kMarker = "Zq9Zq9";
// The marker's first letter never comes from the input, so every marker is one placed here.
constexpr char kMarkerLead = 'Z';
constexpr std::uint8_t kForms = 6;

void Check(bool condition) {
  if (!condition)
    std::abort();
}

bool Holds(std::string_view text) {
  return text.find(kMarker) != std::string_view::npos;
}

// The location with the marker where the first byte says, between the input's two halves.
std::string Location(std::uint8_t form, std::string_view before, std::string_view after) {
  const std::string marker(kMarker);
  switch (form % kForms) {
    case 0:
      return "postgresql://" + std::string(before) + ":" + marker + "@" + std::string(after);
    case 1:
      return "postgres://" + std::string(before) + "?password=" + marker + "&" + std::string(after);
    case 2:
      return std::string(before) + " password=" + marker + " " + std::string(after);
    case 3:
      return std::string(before) + " password='" + marker + "' " + std::string(after);
    case 4:
      return std::string(before) + marker + std::string(after);
    default:
      return std::string(before) + std::string(after);
  }
}

struct LibpqView {
  bool readable = false;
  std::string password;
  bool names_server = false;  // a host, an address or a service: not opened here
};

LibpqView ReadWithLibpq(const std::string& location) {
  LibpqView view;
  char* error = nullptr;
  PQconninfoOption* options = PQconninfoParse(location.c_str(), &error);
  PQfreemem(error);
  if (options == nullptr)
    return view;
  view.readable = true;
  for (const PQconninfoOption* option = options; option->keyword != nullptr; ++option) {
    if (option->val == nullptr || *option->val == '\0')
      continue;
    const std::string_view keyword = option->keyword;
    if (keyword == "password" || keyword == "sslpassword")
      view.password += option->val;
    if (keyword == "host" || keyword == "hostaddr" || keyword == "service")
      view.names_server = true;
  }
  PQconninfoFree(options);
  return view;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("PGHOST", "/nonexistent-tv7r45-fuzz", 1);
  setenv("PGSERVICEFILE", "/nonexistent-tv7r45-fuzz/pg_service.conf", 1);
  setenv("PGSYSCONFDIR", "/nonexistent-tv7r45-fuzz", 1);
  setenv("PGPASSFILE", "/nonexistent-tv7r45-fuzz/pgpass", 1);
  setenv("PGCONNECT_TIMEOUT", "2", 1);
  unsetenv("PGSERVICE");
  unsetenv("PGHOSTADDR");
  unsetenv("PGPASSWORD");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::erase(input, kMarkerLead);
  std::erase(input, '\0');
  const std::size_t half = input.find('|');
  const std::string_view text = input;
  const std::string location =
      Location(data[0], text.substr(0, half),
               half == std::string_view::npos ? std::string_view{} : text.substr(half + 1));

  const LibpqView libpq = ReadWithLibpq(location);
  const std::vector<std::string> secrets = LocationSecrets(location);
  const bool secret =
      Holds(libpq.password) ||
      std::any_of(secrets.begin(), secrets.end(), [](const std::string& s) { return Holds(s); });

  std::vector<std::string> messages{RedactHistoryLocation(location)};
  const auto parsed = ParseHistoryLocation(location);
  if (!parsed) {
    messages.push_back(parsed.error().message);
  } else if (parsed.value().backend == HistoryBackend::PostgreSQL) {
    // Every location libpq would connect with is one it reads.
    Check(libpq.readable);
    if (!libpq.names_server) {
      auto store = OpenHistoryStore(location, HistoryAccess::ReadOnly);
      Check(!store.ok());
      messages.push_back(store.error().message);
    }
  }
  if (secret) {
    for (const std::string& message : messages)
      Check(!Holds(message));
  }
  return 0;
}
