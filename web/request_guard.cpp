/*
 * Decides whether a request is admitted: its method first, then its Host, then its token if the
 * policy asks for one. The first check that fails names the refusal, so a token is not looked at
 * when the Host is foreign. Token and cookie values are views into the request's own text and last
 * only as long as it does.
 */
#include "web/request_guard.h"

#include <algorithm>
#include <cstdint>

#include "base/sha256.h"

namespace {

constexpr std::string_view kBearer = "Bearer ";

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
    text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
    text.remove_suffix(1);
  return text;
}

Sha256::Digest DigestOf(std::string_view text) {
  Sha256 hash;
  hash.update({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return hash.finish();
}

// The token a request carries: the URL's first, then the Authorization header's, then the
// cookie's; none when it carries none.
std::optional<std::string_view> GivenToken(const RequestCredentials& request, bool& in_query) {
  in_query = false;
  // A URL token settles the choice even when it is wrong: a good header or cookie is then not
  // tried.
  if (request.query_token) {
    in_query = true;
    return request.query_token;
  }
  // Strictly longer, so "Bearer " with nothing after it falls through to the cookie.
  if (request.authorization.size() > kBearer.size() &&
      LowerAscii(request.authorization.substr(0, kBearer.size())) == LowerAscii(kBearer))
    return Trimmed(request.authorization.substr(kBearer.size()));
  return CookieValue(request.cookie, kTokenCookie);
}

}  // namespace

std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  std::ranges::transform(lower, lower.begin(), [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  });
  return lower;
}

bool SameToken(std::string_view given, std::string_view expected) {
  // Digests of equal length, compared whole: neither the place of the first difference nor the
  // token's length shows in the time taken.
  const Sha256::Digest a = DigestOf(given);
  const Sha256::Digest b = DigestOf(expected);
  std::uint8_t difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i)
    difference |= static_cast<std::uint8_t>(a[i] ^ b[i]);
  return difference == 0;
}

std::string HostOfHeader(std::string_view host) {
  host = Trimmed(host);
  // Brackets are handled first because the colons inside them do not start a port. Without a
  // closing one the name is empty, which CheckAccess refuses.
  if (host.starts_with('[')) {
    const std::size_t close = host.find(']');
    return close == std::string_view::npos ? std::string() : LowerAscii(host.substr(1, close - 1));
  }
  const std::size_t colon = host.find(':');
  return LowerAscii(colon == std::string_view::npos ? host : host.substr(0, colon));
}

std::optional<std::string_view> CookieValue(std::string_view header, std::string_view name) {
  while (!header.empty()) {
    // The last cookie has no ';', so npos is cut to the size; the same cut on removal below
    // empties the header and ends the loop.
    const std::size_t end = std::min(header.find(';'), header.size());
    const std::string_view pair = Trimmed(header.substr(0, end));
    if (const std::size_t equals = pair.find('=');
        equals != std::string_view::npos && Trimmed(pair.substr(0, equals)) == name)
      return Trimmed(pair.substr(equals + 1));
    header.remove_prefix(std::min(end + 1, header.size()));
  }
  return std::nullopt;
}

AccessDecision CheckAccess(const AccessPolicy& policy, const RequestCredentials& request) {
  if (request.method != "GET" && request.method != "HEAD")
    return {Refusal::Method, false};
  const std::string host = HostOfHeader(request.host);
  // An exact match against the lowered host: a policy name holding a capital would never match.
  if (host.empty() || std::ranges::find(policy.host_names, host) == policy.host_names.end())
    return {Refusal::Host, false};
  if (!policy.token)
    return {};
  bool in_query = false;
  const std::optional<std::string_view> given = GivenToken(request, in_query);
  if (!given)
    return {Refusal::NoToken, false};
  if (!SameToken(*given, *policy.token))
    return {Refusal::WrongToken, false};
  // in_query is reported only here, once the token has matched, so a refused request never asks
  // for the cookie to be set.
  return {Refusal::None, in_query};
}
