// The checks every request to the dashboard passes before it is answered: only reading methods,
// only for the dashboard's own host names (a page of another site that a rebound DNS name points
// here is refused), and the token where one is asked.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// Where the token may stand after the page was first opened with it: a cookie of this name.
inline constexpr std::string_view kTokenCookie = "tv7r45_dashboard";
// The query parameter that brings the token once, in the URL printed at start.
inline constexpr std::string_view kTokenParameter = "token";

struct AccessPolicy {
  std::vector<std::string> host_names;  // the names a Host header may carry, lower case
  std::optional<std::string> token;     // none: no token asked
};

enum class Refusal {
  None,
  Method,      // not GET or HEAD
  Host,        // a Host the dashboard does not answer for
  NoToken,     // a token is asked and none came
  WrongToken,  // one came, and it is not the dashboard's
};

// What of a request the checks read; absent headers are empty.
struct RequestCredentials {
  std::string_view method;
  std::string_view host;           // the Host header
  std::string_view authorization;  // the Authorization header
  std::string_view cookie;         // the Cookie header
  std::optional<std::string_view> query_token;
};

struct AccessDecision {
  Refusal refusal = Refusal::None;
  bool token_in_query = false;  // admitted by the URL's token: the page should set its cookie
};

AccessDecision CheckAccess(const AccessPolicy& policy, const RequestCredentials& request);

// Whether a token given matches the dashboard's, in a time that depends on neither.
bool SameToken(std::string_view given, std::string_view expected);

// ASCII letters in lower case, as host names compare.
std::string LowerAscii(std::string_view text);

// The name of a Host header without its port and brackets, lower case: "Example:80" ->
// "example", "[::1]:8045" -> "::1".
std::string HostOfHeader(std::string_view host);

// The value of one cookie of a Cookie header; none when it has no such cookie.
std::optional<std::string_view> CookieValue(std::string_view header, std::string_view name);
