// A store location's text as it may be shown: what names a server, a database or a file stays
// readable; a password never leaves. No database library here, so every program and build can
// use it, and it can be fuzzed alone.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// The location with every password masked: the password of a postgresql:// or postgres:// URI's
// user info and its password= (and sslpassword=) parameters, and the same words of libpq's
// key=value form, quoted values included. The rest is kept as written. Key=value text that cannot
// be read to its end is cut where it stops being readable, since what follows may be a password.
std::string RedactHistoryLocation(std::string_view location);

// The password texts a location carries, as written and as a server would take them (percent
// escapes and quotes undone); empty ones left out.
std::vector<std::string> LocationSecrets(std::string_view location);

// Whether text holds any of the secrets: a library's message that does may not be shown.
bool HoldsSecret(std::string_view text, std::span<const std::string> secrets);

// Whether the location is libpq's key=value form ("host=server dbname=tv7r45"): it begins with a
// libpq connection keyword and "=", and is not one word that ends as a SQLite file's name does
// (.sqlite, .sqlite3, .db) unless that word is a password. Anything else without a scheme is a
// file path; "./host=x" is always one.
bool IsKeywordLocation(std::string_view location);
