// libFuzzer target for the dashboard's requests (method, path, query, Host, Authorization and
// Cookie headers, all from outside): every request gets a status the dashboard answers with and
// its security headers, a JSON answer parses, and the token comes back only in the cookie of an
// answer that admits a browser (or where the request itself brought its text); a redirect goes
// only to one of the dashboard's own paths. The store is a file that does not exist, so reading
// fails fast and nothing is made.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "web/dashboard.h"

namespace {

constexpr char kToken[] = "fuzz-token-0123456789";
const std::set<int> kStatuses = {200, 303, 400, 401, 403, 404, 405, 421, 503};

// The next field of the input: its bytes up to a NUL (or the end).
std::string Field(std::string_view& input) {
  const std::size_t end = std::min(input.find('\0'), input.size());
  std::string field(input.substr(0, end));
  input.remove_prefix(std::min(end + 1, input.size()));
  return field;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static StoreAccess store("/nonexistent/tv7r45-fuzz/history.sqlite");
  // On a network address (a token asked) and on loopback (none), which reaches the parameters.
  static Dashboard networked({{{"localhost", "127.0.0.1"}, std::string(kToken)}, 60}, store);
  static Dashboard loopback({{{"localhost", "127.0.0.1"}, std::nullopt}, 60}, store);
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // Text a request brings may be echoed in a message; the token must come from nowhere else.
  const bool brings_token = input.find(kToken) != std::string_view::npos;
  if (input.empty())
    return 0;
  Dashboard& dashboard = (input.front() & 1) != 0 ? networked : loopback;
  input.remove_prefix(1);
  WebRequest request;
  request.method = Field(input);
  request.path = Field(input);
  request.host = Field(input);
  request.authorization = Field(input);
  request.cookie = Field(input);
  while (!input.empty()) {
    std::string name = Field(input);
    request.params.emplace_back(std::move(name), Field(input));
  }
  const WebResponse response = dashboard.respond(request);
  if (kStatuses.count(response.status) == 0)
    std::abort();
  bool policy = false;
  for (const auto& [name, value] : response.headers) {
    policy = policy || name == "Content-Security-Policy";
    if (!brings_token && name != "Set-Cookie" && value.find(kToken) != std::string::npos)
      std::abort();
    // A redirect stays on this server: one of its paths, never "//host" or a scheme.
    if (name == "Location" && (!value.starts_with('/') || value.starts_with("//") ||
                               value.find_first_of(":\\\r\n") != std::string::npos))
      std::abort();
  }
  if (!policy || (!brings_token && response.body.find(kToken) != std::string::npos))
    std::abort();
  if (response.content_type.starts_with("application/json") &&
      nlohmann::json::parse(response.body, nullptr, false).is_discarded())
    std::abort();
  return 0;
}
