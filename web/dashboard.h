// The dashboard's answers: the page and its files, and the JSON API over the history store,
// each request checked first (request_guard.h). Free of any HTTP library, so that the server
// (dashboard_server.h) only carries requests here and answers back.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "web/request_guard.h"
#include "web/store_access.h"

inline constexpr int kDefaultRefreshSeconds = 60;
inline constexpr int kShortestRefreshSeconds = 2;
inline constexpr int kLongestRefreshSeconds = 3600;
// No answer of the API holds more: a store with rows written behind the program's back (texts
// of megabytes, thousands of stations) is answered a page at a time or refused, never whole.
inline constexpr std::size_t kMostAnswerBytes = 4 * 1024 * 1024;
// A run's steps that /api/runs/<id> gives, its first ones, read so from the store.
inline constexpr std::size_t kMostStepsShown = 1000;

struct WebRequest {
  std::string method;
  std::string path;                                         // without the query
  std::vector<std::pair<std::string, std::string>> params;  // the query's, decoded, in order
  std::string host;                                         // the headers the checks read
  std::string authorization;
  std::string cookie;
};

struct WebResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::vector<std::pair<std::string, std::string>> headers;  // security headers included
};

struct DashboardSettings {
  AccessPolicy access;
  int refresh_seconds = kDefaultRefreshSeconds;  // how often the page reads the API again
};

class Dashboard {
 public:
  Dashboard(DashboardSettings settings, StoreAccess& store)
      : settings_(std::move(settings)), store_(store) {}

  // The answer to one request; safe to call from several threads at once.
  WebResponse respond(const WebRequest& request);

 private:
  WebResponse route(const WebRequest& request);
  WebResponse summary(const WebRequest& request);
  WebResponse runs(const WebRequest& request);
  WebResponse run(const WebRequest& request, std::string_view id);

  DashboardSettings settings_;
  StoreAccess& store_;
};
