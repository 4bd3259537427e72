// What scripts/pg_test_server.sh left in its state folder: the server's URI, or why there is none.
// Read by the history tests and the history benchmark alike.
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

struct PgTestServer {
  std::string uri;          // empty when there is no server
  std::string unavailable;  // why, when the script could not start one
};

inline PgTestServer ReadPgTestServer(const std::filesystem::path& state) {
  const auto first_line = [](const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);
    return line;
  };
  PgTestServer server;
  if (std::filesystem::exists(state / "unavailable")) {
    server.unavailable = first_line(state / "unavailable");
    return server;
  }
  server.uri = first_line(state / "uri");
  if (server.uri.empty())
    server.unavailable = (state / "uri").string() + " is missing";
  return server;
}
