#include "history/store_location.h"

#include <algorithm>
#include <array>
#include <optional>

namespace {

constexpr std::array<std::string_view, 2> kSecretKeys{"password", "sslpassword"};
constexpr std::string_view kMask = "***";
// Where unreadable key=value text was cut off.
constexpr std::string_view kCut = "...";
constexpr std::array<std::string_view, 3> kFileEndings{".sqlite", ".sqlite3", ".db"};
// libpq's connection keywords: a location that begins with one of these and "=" is its key=value
// form. "requiressl" is no longer listed by libpq but still read (as sslmode).
constexpr std::array<std::string_view, 41> kPgKeywords{
    "application_name",
    "channel_binding",
    "client_encoding",
    "connect_timeout",
    "dbname",
    "fallback_application_name",
    "gssdelegation",
    "gssencmode",
    "gsslib",
    "host",
    "hostaddr",
    "keepalives",
    "keepalives_count",
    "keepalives_idle",
    "keepalives_interval",
    "krbsrvname",
    "load_balance_hosts",
    "options",
    "passfile",
    "password",
    "port",
    "replication",
    "require_auth",
    "requirepeer",
    "requiressl",
    "service",
    "ssl_max_protocol_version",
    "ssl_min_protocol_version",
    "sslcert",
    "sslcertmode",
    "sslcompression",
    "sslcrl",
    "sslcrldir",
    "sslkey",
    "sslmode",
    "sslpassword",
    "sslrootcert",
    "sslsni",
    "target_session_attrs",
    "tcp_user_timeout",
    "user",
};

bool IsSecretKey(std::string_view key) {
  return std::ranges::find(kSecretKeys, key) != kSecretKeys.end();
}

// The characters libpq's key=value reader takes as spaces.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9')
    return c - '0';
  if (c >= 'a' && c <= 'f')
    return c - 'a' + 10;
  if (c >= 'A' && c <= 'F')
    return c - 'A' + 10;
  return -1;
}

// %XX escapes undone; a malformed one is kept as written.
std::string PercentDecoded(std::string_view text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        plain += static_cast<char>(high * 16 + low);
        i += 2;
        continue;
      }
    }
    plain += text[i];
  }
  return plain;
}

// The length of "scheme://" when the location begins with one, of any kind: a password in any
// URI's user info is masked, also in a URI this program then refuses.
std::optional<std::size_t> SchemeLength(std::string_view location) {
  constexpr std::string_view kSchemeEnd = "://";
  const std::size_t end = location.find(kSchemeEnd);
  if (end == std::string_view::npos || end == 0)
    return std::nullopt;
  const bool scheme = std::ranges::all_of(location.substr(0, end), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
           c == '-' || c == '.';
  });
  if (!scheme)
    return std::nullopt;
  return end + kSchemeEnd.size();
}

// A stretch of the location to mask, with the secret as a server reads it.
struct SecretSpan {
  std::size_t begin = 0;
  std::size_t end = 0;
  std::string plain;
};

// The password parameters of the query that starts at `query` (npos: none).
void QuerySecrets(std::string_view uri, std::size_t query, std::vector<SecretSpan>& spans) {
  if (query == std::string_view::npos)
    return;
  for (std::size_t begin = query + 1; begin <= uri.size();) {
    const std::size_t end = std::min(uri.find('&', begin), uri.size());
    const std::string_view parameter = uri.substr(begin, end - begin);
    if (const std::size_t equals = parameter.find('=');
        equals != std::string_view::npos && equals + 1 < parameter.size() &&
        IsSecretKey(PercentDecoded(parameter.substr(0, equals))))
      spans.push_back({begin + equals + 1, end, PercentDecoded(parameter.substr(equals + 1))});
    begin = end + 1;
  }
}

// The URI's secrets: the password of its user info, up to the last "@" (a password typed with
// "@", "/" or "?" unescaped is still all masked), and its password parameters, read both from
// the first "?" (as a reader that ends the user info there takes them: a raw "@" may follow in
// the query) and from the first "?" after that last "@".
std::vector<SecretSpan> UriSecrets(std::string_view uri, std::size_t scheme) {
  std::vector<SecretSpan> spans;
  const std::size_t at = uri.rfind('@');
  const std::size_t first_query = uri.find('?', scheme);
  QuerySecrets(uri, first_query, spans);
  if (at != std::string_view::npos && at >= scheme) {
    const std::size_t colon = uri.find(':', scheme);
    if (colon < at && colon + 1 < at)
      spans.push_back({colon + 1, at, PercentDecoded(uri.substr(colon + 1, at - colon - 1))});
    if (const std::size_t query = uri.find('?', at + 1); query != first_query)
      QuerySecrets(uri, query, spans);
  }
  return spans;
}

// One key=value pair as libpq reads it.
struct KeywordPair {
  std::size_t begin = 0;  // where its key starts
  std::string key;
  std::size_t value_begin = 0;
  std::size_t value_end = 0;
  std::string value;  // quotes and backslashes undone
};

// The pairs of key=value text; `readable` is false when the text stops being readable after
// them (a missing "=", an unclosed quote).
struct KeywordPairs {
  std::vector<KeywordPair> pairs;
  bool readable = true;
  std::size_t stop = 0;  // where the unreadable part begins
};

KeywordPairs ReadKeywordPairs(std::string_view text) {
  KeywordPairs read;
  std::size_t at = 0;
  const auto skip_spaces = [&] {
    while (at < text.size() && IsSpace(text[at]))
      ++at;
  };
  const auto fail = [&](std::size_t from) {
    read.readable = false;
    read.stop = from;
    return read;
  };
  for (;;) {
    skip_spaces();
    if (at == text.size())
      return read;
    KeywordPair pair;
    pair.begin = at;
    while (at < text.size() && text[at] != '=' && !IsSpace(text[at]))
      pair.key += text[at++];
    skip_spaces();
    if (at == text.size() || text[at] != '=')
      return fail(pair.begin);
    ++at;
    skip_spaces();
    pair.value_begin = at;
    if (at < text.size() && text[at] == '\'') {
      ++at;
      bool closed = false;
      while (at < text.size()) {
        if (text[at] == '\\' && at + 1 < text.size()) {
          pair.value += text[at + 1];
          at += 2;
        } else if (text[at] == '\'') {
          ++at;
          closed = true;
          break;
        } else {
          pair.value += text[at++];
        }
      }
      if (!closed)
        return fail(pair.begin);
    } else {
      while (at < text.size() && !IsSpace(text[at])) {
        if (text[at] == '\\' && at + 1 < text.size())
          ++at;
        pair.value += text[at++];
      }
    }
    pair.value_end = at;
    read.pairs.push_back(std::move(pair));
  }
}

std::string Masked(std::string_view text, std::vector<SecretSpan> spans) {
  std::ranges::sort(spans, {}, &SecretSpan::begin);
  std::string shown;
  std::size_t from = 0;
  for (const SecretSpan& span : spans) {
    if (span.end <= from)
      continue;
    // A span that overlaps the one before extends its mask.
    if (span.begin >= from) {
      shown += text.substr(from, span.begin - from);
      shown += kMask;
    }
    from = span.end;
  }
  shown += text.substr(from);
  return shown;
}

std::vector<SecretSpan> KeywordSecrets(const KeywordPairs& read) {
  std::vector<SecretSpan> spans;
  for (const KeywordPair& pair : read.pairs) {
    if (IsSecretKey(pair.key) && pair.value_end > pair.value_begin)
      spans.push_back({pair.value_begin, pair.value_end, pair.value});
  }
  return spans;
}

std::vector<SecretSpan> SecretSpans(std::string_view location) {
  if (const auto scheme = SchemeLength(location))
    return UriSecrets(location, *scheme);
  if (IsKeywordLocation(location))
    return KeywordSecrets(ReadKeywordPairs(location));
  return {};
}

}  // namespace

bool IsKeywordLocation(std::string_view location) {
  std::size_t at = 0;
  while (at < location.size() && IsSpace(location[at]))
    ++at;
  const std::size_t key_begin = at;
  while (at < location.size() &&
         ((location[at] >= 'a' && location[at] <= 'z') || location[at] == '_'))
    ++at;
  const std::string_view key = location.substr(key_begin, at - key_begin);
  while (at < location.size() && IsSpace(location[at]))
    ++at;
  if (at == location.size() || location[at] != '=' ||
      std::ranges::find(kPgKeywords, key) == kPgKeywords.end())
    return false;
  // One word with a file's ending is a file's name; several words, or a password, never are.
  const bool one_word = std::ranges::none_of(location.substr(key_begin), IsSpace);
  return !one_word || IsSecretKey(key) ||
         std::ranges::none_of(kFileEndings,
                              [&](std::string_view ending) { return location.ends_with(ending); });
}

std::string RedactHistoryLocation(std::string_view location) {
  if (SchemeLength(location) || !IsKeywordLocation(location))
    return Masked(location, SecretSpans(location));
  const KeywordPairs read = ReadKeywordPairs(location);
  const std::string_view readable = read.readable ? location : location.substr(0, read.stop);
  std::string shown = Masked(readable, KeywordSecrets(read));
  if (!read.readable)
    shown += kCut;
  return shown;
}

std::vector<std::string> LocationSecrets(std::string_view location) {
  std::vector<std::string> secrets;
  const auto keep = [&](std::string text) {
    if (!text.empty() && std::ranges::find(secrets, text) == secrets.end())
      secrets.push_back(std::move(text));
  };
  for (const SecretSpan& span : SecretSpans(location)) {
    keep(std::string(location.substr(span.begin, span.end - span.begin)));
    keep(span.plain);
  }
  return secrets;
}

bool HoldsSecret(std::string_view text, std::span<const std::string> secrets) {
  return std::ranges::any_of(secrets, [&](const std::string& secret) {
    return !secret.empty() && text.find(secret) != std::string_view::npos;
  });
}
