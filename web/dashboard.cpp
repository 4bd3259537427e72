#include "web/dashboard.h"

#include <nlohmann/json.hpp>

#include "base/json_text.h"
#include "report/summary_format.h"
#include "web/dashboard_json.h"
#include "web/dashboard_params.h"
#include "web/web_assets.h"

namespace {

// The HTTP statuses the dashboard answers with.
constexpr int kOk = 200;
constexpr int kSeeOther = 303;
constexpr int kBadRequest = 400;
constexpr int kUnauthorized = 401;
constexpr int kForbidden = 403;
constexpr int kNotFound = 404;
constexpr int kMethodNotAllowed = 405;
constexpr int kMisdirected = 421;
constexpr int kInternalError = 500;
constexpr int kUnavailable = 503;

constexpr std::string_view kJson = "application/json; charset=utf-8";
constexpr std::string_view kRunsPrefix = "/api/runs/";

// Every answer, refusals included: scripts and styles only from here, none inline, no framing,
// no guessing of types, nothing kept by caches or sent on as a referrer.
constexpr std::pair<std::string_view, std::string_view> kSecurityHeaders[] = {
    {"Content-Security-Policy",
     "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
     "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
     "frame-ancestors 'none'"},
    {"X-Content-Type-Options", "nosniff"},
    {"X-Frame-Options", "DENY"},
    {"Referrer-Policy", "no-referrer"},
    {"Cross-Origin-Resource-Policy", "same-origin"},
};

WebResponse Json(int status, std::string body) {
  WebResponse response;
  response.status = status;
  response.content_type = kJson;
  response.body = std::move(body);
  response.headers.emplace_back("Cache-Control", "no-store");
  return response;
}

WebResponse Error(int status, std::string_view message) {
  return Json(status, ErrorJson(message));
}

WebResponse TooLarge() {
  return Error(kUnavailable, "the answer would hold more than " +
                                 std::to_string(kMostAnswerBytes / (1024 * 1024)) +
                                 " MiB: the store holds rows this program did not write");
}

// An answer of the store's rows, unless it holds more than any answer may.
WebResponse Bounded(std::string body) {
  if (body.size() > kMostAnswerBytes)
    return TooLarge();
  return Json(kOk, std::move(body));
}

// A store's failure: a question it cannot answer is the asker's (400), anything else the
// store's (503), said in its own words.
WebResponse StoreError(const HistoryError& error) {
  if (error.kind == HistoryErrorKind::BadQuery)
    return Error(kBadRequest, error.message);
  return Error(kUnavailable, error.message);
}

WebResponse Refused(Refusal refusal) {
  switch (refusal) {
    case Refusal::Method: {
      WebResponse response =
          Error(kMethodNotAllowed, "the dashboard only shows: GET and HEAD only");
      response.headers.emplace_back("Allow", "GET, HEAD");
      return response;
    }
    case Refusal::Host:
      return Error(kMisdirected,
                   "this dashboard answers only for its own address: open it at the URL it "
                   "printed when it started");
    case Refusal::NoToken: {
      WebResponse response = Error(kUnauthorized,
                                   "this dashboard asks for its token: open it at the URL it "
                                   "printed when it started");
      response.headers.emplace_back("WWW-Authenticate", "Bearer");
      return response;
    }
    case Refusal::WrongToken:
      return Error(kForbidden, "the token is not this dashboard's");
    case Refusal::None:
      break;
  }
  return Error(kInternalError, "unexpected refusal");
}

constexpr unsigned kNibbleBits = 4;
constexpr unsigned kLowNibble = 0x0F;

// Percent-encodes a part of a URL, leaving only the characters that need no encoding (and the
// slashes of a path): what goes back into a Location header is never taken as more than a URL.
std::string UrlPart(std::string_view text, bool path = false) {
  constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '.' || c == '_' || c == '~' || (path && c == '/');
    if (plain) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> kNibbleBits];
      encoded += kHex[byte & kLowNibble];
    }
  }
  return encoded;
}

// The page opened with its token in the URL: the token goes into a cookie that scripts cannot
// read and other sites cannot send, and the browser goes on to the same URL without it, so that
// it stays in no address bar or history.
WebResponse TokenAccepted(const WebRequest& request, std::string_view token) {
  // One slash before the path, whatever the request had: "//host/" would send the browser to
  // another site.
  std::string_view path = request.path;
  while (path.starts_with('/'))
    path.remove_prefix(1);
  std::string location = "/" + UrlPart(path, true);
  char separator = '?';
  for (const auto& [name, value] : request.params) {
    if (name == kTokenParameter)
      continue;
    location += separator + UrlPart(name) + "=" + UrlPart(value);
    separator = '&';
  }
  WebResponse response;
  response.status = kSeeOther;
  response.content_type = "text/plain; charset=utf-8";
  response.headers.emplace_back("Location", location);
  response.headers.emplace_back("Cache-Control", "no-store");
  response.headers.emplace_back("Set-Cookie", std::string(kTokenCookie) + "=" + std::string(token) +
                                                  "; Path=/; HttpOnly; SameSite=Strict");
  return response;
}

}  // namespace

WebResponse Dashboard::respond(const WebRequest& request) {
  RequestCredentials credentials{request.method, request.host, request.authorization,
                                 request.cookie, std::nullopt};
  for (const auto& [name, value] : request.params) {
    if (name == kTokenParameter)
      credentials.query_token = value;
  }
  const AccessDecision decision = CheckAccess(settings_.access, credentials);
  WebResponse response;
  if (decision.refusal != Refusal::None)
    response = Refused(decision.refusal);
  else if (decision.token_in_query)
    response = TokenAccepted(request, *settings_.access.token);
  else
    response = route(request);
  for (const auto& [name, value] : kSecurityHeaders)
    response.headers.emplace_back(name, value);
  return response;
}

WebResponse Dashboard::route(const WebRequest& request) {
  const std::string& path = request.path;
  if (const WebAsset* asset = FindWebAsset(path)) {
    if (!request.params.empty() && path != "/")
      return Error(kBadRequest, "a file of the page takes no parameters");
    WebResponse response;
    response.content_type = asset->content_type;
    response.body.assign(asset->bytes.begin(), asset->bytes.end());
    response.headers.emplace_back("Cache-Control", "no-cache");
    return response;
  }
  if (path == "/api/config") {
    if (!request.params.empty())
      return Error(kBadRequest, "/api/config takes no parameters");
    return Json(kOk, JsonText(nlohmann::ordered_json{
                         {"refresh_seconds", settings_.refresh_seconds},
                     }));
  }
  if (path == "/api/board") {
    if (!request.params.empty())
      return Error(kBadRequest, "/api/board takes no parameters");
    return Json(kOk, BoardPictureJson());
  }
  if (path == "/api/summary")
    return summary(request);
  if (path == "/api/runs")
    return runs(request);
  if (path.starts_with(kRunsPrefix))
    return run(request, std::string_view(path).substr(kRunsPrefix.size()));
  return Error(kNotFound, "nothing is here: the page is at /, the API under /api/");
}

WebResponse Dashboard::summary(const WebRequest& request) {
  const auto asked = ReadSummaryParams(request.params);
  if (!asked)
    return Error(kBadRequest, asked.error().message);
  auto summary = store_.read<HistorySummary>(
      [&](HistoryStore& store) { return store.summary(asked.value()); });
  if (!summary)
    return StoreError(summary.error());
  // The records that wait in a station's spool are not the dashboard's to tell: null.
  return Bounded(FormatSummaryJson(summary.value(), std::nullopt));
}

WebResponse Dashboard::runs(const WebRequest& request) {
  const auto asked = ReadRunsParams(request.params);
  if (!asked)
    return Error(kBadRequest, asked.error().message);
  const RunsRequest& runs_request = asked.value();
  bool more_stations = false;
  auto stations = store_.read<std::vector<StationRuns>>(
      [&](HistoryStore& store) -> HistoryResult<std::vector<StationRuns>> {
        std::vector<std::string> names;
        if (runs_request.station) {
          names.push_back(*runs_request.station);
        } else {
          // One name more than the page holds tells whether another page follows.
          auto page = store.stations(
              {!runs_request.include_simulated, runs_request.after, runs_request.stations + 1});
          if (!page)
            return page.error();
          names = std::move(page.value());
          more_stations = names.size() > runs_request.stations;
          if (more_stations)
            names.pop_back();
        }
        std::vector<StationRuns> found;
        for (const std::string& name : names) {
          HistoryQuery query;
          query.station = name;
          query.limit = runs_request.limit;
          query.no_simulated = !runs_request.include_simulated;
          query.without_steps = true;
          auto runs = store.query_runs(query);
          if (!runs)
            return runs.error();
          found.push_back({name, std::move(runs.value())});
        }
        return found;
      });
  if (!stations)
    return StoreError(stations.error());
  auto body = RunListJson(stations.value(), more_stations, kMostAnswerBytes);
  if (!body)
    return TooLarge();
  return Json(kOk, std::move(*body));
}

WebResponse Dashboard::run(const WebRequest& request, std::string_view id_text) {
  if (!request.params.empty())
    return Error(kBadRequest, "/api/runs/<id> takes no parameters");
  const auto id = ReadRunId(id_text);
  if (!id)
    return Error(kBadRequest, id.error().message);
  HistoryQuery query;
  query.id = id.value();
  query.most_steps = kMostStepsShown;
  auto runs = store_.read<std::vector<SelfTestRun>>(
      [&](HistoryStore& store) { return store.query_runs(query); });
  if (!runs)
    return StoreError(runs.error());
  if (runs.value().empty())
    return Error(kNotFound, "no run has the id " + std::to_string(id.value()));
  return Bounded(RunJson(runs.value().front()));
}
