// The dashboard over HTTP, against both backends: its figures are history summary's, its runs
// and a failed run's marked pins, who it admits (token, Host, method), the parameters it
// refuses, and a store it cannot read. The server listens on 127.0.0.1 on a port the system
// chooses.
#include "web/dashboard.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "board/connector_points.h"
#include "report/summary_format.h"
#include "tests/support/dashboard_line.h"
#include "tests/support/history_store_fixture.h"
#include "web/board_marks.h"
#include "web/dashboard_server.h"
#include "web/dashboard_token.h"
#include "web/listen_address.h"

namespace {

using Json = nlohmann::json;

constexpr char kToken[] = "s3cret-Token_0123456789";
constexpr char kForeignHost[] = "rebound.example";

AccessPolicy Loopback() {
  return {{"127.0.0.1", "localhost", "::1"}, std::nullopt};
}

// As the command line sets it up on a network address: that address, the loopback names, and a
// token.
AccessPolicy Networked() {
  return {{"192.0.2.10", "127.0.0.1", "localhost", "::1"}, std::string(kToken)};
}

// A dashboard serving a store at 127.0.0.1 on a port of its own, and a client for it.
class Served {
 public:
  Served(const std::string& uri, AccessPolicy policy)
      : store_(uri),
        dashboard_({std::move(policy), kDefaultRefreshSeconds}, store_),
        server_(dashboard_) {
    ListenAddress listen = DefaultListenAddress();
    listen.port = 0;
    auto port = server_.start(listen);
    EXPECT_TRUE(port.ok()) << port.error().message;
    port_ = port.ok() ? port.value() : 0;
    client_ = std::make_unique<httplib::Client>("127.0.0.1", port_);
  }
  int port() const { return port_; }
  httplib::Client& client() { return *client_; }
  // A GET as the page makes it; its status and JSON body (null when it is none).
  std::pair<int, Json> get(const std::string& path, const httplib::Headers& headers = {}) {
    auto answer = client_->Get(path, headers);
    if (!answer)
      return {0, nullptr};
    return {answer->status, Json::parse(answer->body, nullptr, false)};
  }

 private:
  StoreAccess store_;
  Dashboard dashboard_;
  DashboardServer server_;
  int port_ = 0;
  std::unique_ptr<httplib::Client> client_;
};

class DashboardTest : public HistoryStoreTest {
 protected:
  // The store with the dashboard's line, or null.
  std::unique_ptr<HistoryStore> LineStore() {
    auto store = Open(*place_);
    if (!store)
      return nullptr;
    for (const SelfTestRun& run : DashboardLine()) {
      auto id = store->record_run(run);
      EXPECT_TRUE(id.ok()) << id.error().message;
    }
    return store;
  }
};

std::vector<std::string> Strings(const Json& list) {
  std::vector<std::string> texts;
  for (const Json& item : list)
    texts.push_back(item.get<std::string>());
  return texts;
}

TEST_P(DashboardTest, Summary_IsHistorySummarysJson_WithTheLinesFigures) {
  auto store = LineStore();
  ASSERT_TRUE(store);
  Served served(place_->uri(), Loopback());
  const HistoryTime since = At(kDashboardLineSince);
  const HistoryTime until = At(kDashboardLineUntil);
  struct Case {
    const char* path;
    SummaryRequest request;
  };
  const Case cases[] = {
      {"/api/summary", {}},
      {"/api/summary?since=2026-12-01&until=2026-12-03&by=day",
       {.since = since, .until = until, .by = SummaryGrouping::Day}},
      {"/api/summary?by=slot&include_simulated=1&wear_after=2",
       {.by = SummaryGrouping::Slot, .include_simulated = true, .wear_units = 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto expected = store->summary(c.request);
    ASSERT_TRUE(expected.ok()) << expected.error().message;
    auto answer = served.client().Get(c.path);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, FormatSummaryJson(expected.value(), std::nullopt));
  }

  // The figures themselves, as the line was made.
  const auto [status, day] = served.get(cases[1].path);
  ASSERT_EQ(status, 200);
  const Json& total = day["total"];
  EXPECT_EQ(total["units"], 6);
  EXPECT_EQ(total["new_units"], 6);
  EXPECT_EQ(total["first_pass_units"], 2);
  EXPECT_EQ(total["final_pass_units"], 4);
  EXPECT_EQ(total["judged_runs"], 8);
  EXPECT_EQ(total["aborted_runs"], 1);
  EXPECT_EQ(total["partial_runs"], 1);
  ASSERT_EQ(day["groups"].size(), 2u);
  EXPECT_EQ(day["groups"][0]["key"], "2026-12-01");
  EXPECT_DOUBLE_EQ(day["groups"][0]["first_pass_yield"].get<double>(), 0.25);
  EXPECT_EQ(day["groups"][1]["new_units"], 2);
  ASSERT_FALSE(day["failing_steps"].empty());
  EXPECT_EQ(day["failing_steps"][0]["step"], 7);
  EXPECT_EQ(day["failing_steps"][0]["units"], 3);
  ASSERT_EQ(day["wear"].size(), 1u);
  EXPECT_EQ(day["wear"][0]["station"], "line-1");
  EXPECT_EQ(day["wear"][0]["slot"], "A");
  EXPECT_EQ(Strings(day["wear"][0]["units"]), (std::vector<std::string>{"U2", "U3", "U4"}));
  EXPECT_EQ(day["wear"][0]["ongoing"], false);
}

TEST_P(DashboardTest, Runs_NewestFirstByStation_AndAFailedRunsMarkedDots) {
  ASSERT_TRUE(LineStore());
  Served served(place_->uri(), Loopback());
  struct Case {
    const char* path;
    std::vector<std::string> stations;
    std::vector<std::vector<std::int64_t>> ids;
  };
  const Case cases[] = {
      {"/api/runs", {"line-1", "line-2"}, {{10, 8, 5, 4, 3, 2, 1}, {9, 7, 6}}},
      {"/api/runs?station=line-2&limit=2", {"line-2"}, {{9, 7}}},
      {"/api/runs?limit=1&include_simulated=true", {"line-1", "line-2"}, {{10}, {11}}},
      {"/api/runs?station=nowhere", {"nowhere"}, {{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto [status, body] = served.get(c.path);
    ASSERT_EQ(status, 200);
    std::vector<std::string> stations;
    std::vector<std::vector<std::int64_t>> ids;
    for (const Json& station : body["stations"]) {
      stations.push_back(station["station"].get<std::string>());
      ids.emplace_back();
      for (const Json& run : station["runs"])
        ids.back().push_back(run["id"].get<std::int64_t>());
    }
    EXPECT_EQ(stations, c.stations);
    EXPECT_EQ(ids, c.ids);
  }

  const auto [status, worn] = served.get("/api/runs/" + std::to_string(kDashboardWornRun));
  ASSERT_EQ(status, 200);
  EXPECT_EQ(worn["result"], "fail");
  EXPECT_EQ(Strings(worn["marked_dots"]), kDashboardWornDots);
  ASSERT_EQ(worn["findings"].size(), 1u);
  // Stored words come back as they were: the page shows them as text.
  EXPECT_EQ(worn["findings"][0]["text"], "нет сигнала <b>X6</b>");
  EXPECT_EQ(Strings(worn["findings"][0]["dots"]), kDashboardWornDots);
  ASSERT_EQ(worn["steps"].size(), 23u);
  EXPECT_EQ(worn["steps"][6]["result"], "fail");
  const auto [passed_status, passed] = served.get("/api/runs/1");
  ASSERT_EQ(passed_status, 200);
  EXPECT_TRUE(passed["marked_dots"].empty());
  EXPECT_EQ(served.get("/api/runs/999").first, 404);
}

TEST_P(DashboardTest, UnreadableStore_503InPlainWords_PageStillServed_NothingMade) {
  // Made by this program's version, then marked older: a reader that may change nothing must
  // refuse it rather than bring it up to date.
  ASSERT_TRUE(LineStore());
  ASSERT_TRUE(place_->raw().exec("UPDATE schema_version SET version = 4").ok());
  TempFolder folder;
  const std::string missing = folder.path() + "/missing.sqlite";
  const std::string not_a_store = folder.path() + "/notes.sqlite";
  std::ofstream(not_a_store) << "these are notes, not a database\n";
  struct Case {
    const char* name;
    std::string uri;
    const char* says;
  };
  const Case cases[] = {
      {"older schema", place_->uri(), "brought up"},
      {"missing file", missing, "does not exist"},
      {"not a database", not_a_store, "cannot be opened"},
      {"no server", "postgresql://tv7r45@127.0.0.1:1/none?connect_timeout=5", "cannot be opened"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Served served(c.uri, Loopback());
    for (const char* path : {"/api/summary", "/api/runs", "/api/runs/1"}) {
      const auto [status, body] = served.get(path);
      EXPECT_EQ(status, 503) << path;
      ASSERT_TRUE(body.is_object() && body["error"].is_string()) << path;
      EXPECT_NE(body["error"].get<std::string>().find(c.says), std::string::npos) << body["error"];
    }
    auto page = served.client().Get("/");
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
  }
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_EQ(SchemaVersion(*place_), 4);
}

INSTANTIATE_TEST_SUITE_P(Backends, DashboardTest,
                         ::testing::Values(HistoryBackend::SQLite, HistoryBackend::PostgreSQL),
                         BackendName);

// Who is admitted, on a dashboard set up as on a network address (with a token); the checks
// come before any reading of the store, which is not there at all.
TEST(DashboardAccess, TokenHostAndMethod_EachRequestChecked) {
  TempFolder folder;
  Served served(folder.path() + "/none.sqlite", Networked());
  const std::string own = "192.0.2.10:" + std::to_string(served.port());
  const std::string bearer = std::string("Bearer ") + kToken;
  const std::string cookie = std::string(kTokenCookie) + "=" + kToken;
  struct Case {
    const char* name;
    const char* method;
    std::string path;
    httplib::Headers headers;
    int status;
    // Where a 303 sends the browser on, decoded (the client decodes a Location it reads).
    const char* location = nullptr;
  };
  const Case cases[] = {
      {"no token", "GET", "/api/config", {{"Host", own}}, 401},
      {"wrong bearer",
       "GET",
       "/api/config",
       {{"Host", own}, {"Authorization", "Bearer nope"}},
       403},
      {"bearer", "GET", "/api/config", {{"Host", own}, {"Authorization", bearer}}, 200},
      {"cookie", "GET", "/api/config", {{"Host", own}, {"Cookie", "a=b; " + cookie}}, 200},
      {"wrong cookie",
       "GET",
       "/",
       {{"Host", own}, {"Cookie", std::string(kTokenCookie) + "=" + kToken + "x"}},
       403},
      {"token once in the URL",
       "GET",
       std::string("/?since=2026-12-01&token=") + kToken,
       {{"Host", own}},
       303,
       "/?since=2026-12-01"},
      {"token in the URL of a path that would split the header",
       "GET",
       std::string("/a%0D%0ASet-Cookie:%20x=y?token=") + kToken,
       {{"Host", own}},
       303,
       "/a\r\nSet-Cookie: x=y"},
      {"a path that would send the browser to another site",
       "GET",
       std::string("//evil.example/?token=") + kToken,
       {{"Host", own}},
       303,
       "/evil.example/"},
      {"slashes upon slashes",
       "GET",
       std::string("///evil.example?token=") + kToken,
       {{"Host", own}},
       303,
       "/evil.example"},
      {"wrong token in the URL", "GET", "/?token=guess", {{"Host", own}}, 403},
      {"token but a foreign Host",
       "GET",
       "/api/config",
       {{"Host", kForeignHost}, {"Authorization", bearer}},
       421},
      {"a foreign Host with our port",
       "GET",
       "/",
       {{"Host", std::string(kForeignHost) + ":" + std::to_string(served.port())},
        {"Authorization", bearer}},
       421},
      {"localhost",
       "GET",
       "/api/config",
       {{"Host", "LocalHost:" + std::to_string(served.port())}, {"Authorization", bearer}},
       200},
      {"POST", "POST", "/api/config", {{"Host", own}, {"Authorization", bearer}}, 405},
      {"DELETE", "DELETE", "/api/runs/1", {{"Host", own}, {"Authorization", bearer}}, 405},
      {"HEAD", "HEAD", "/", {{"Host", own}, {"Authorization", bearer}}, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    httplib::Result answer =
        std::string(c.method) == "POST"
            ? served.client().Post(c.path, c.headers, "{}", "application/json")
        : std::string(c.method) == "DELETE" ? served.client().Delete(c.path, c.headers)
        : std::string(c.method) == "HEAD"   ? served.client().Head(c.path, c.headers)
                                            : served.client().Get(c.path, c.headers);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, c.status);
    EXPECT_EQ(answer->get_header_value("X-Content-Type-Options"), "nosniff");
    EXPECT_NE(answer->get_header_value("Content-Security-Policy").find("frame-ancestors 'none'"),
              std::string::npos);
    // The token is never sent back, but in the one cookie that admits the page.
    const bool sets_cookie = answer->has_header("Set-Cookie");
    EXPECT_EQ(sets_cookie, c.status == 303);
    if (c.status != 303) {
      EXPECT_EQ(answer->body.find(kToken), std::string::npos);
    }
    if (c.status == 303) {
      EXPECT_EQ(answer->get_header_value("Location"), c.location);
      // Encoded on the wire: the stored path adds no header of its own.
      EXPECT_EQ(answer->get_header_value_count("Set-Cookie"), 1u);
      const std::string set = answer->get_header_value("Set-Cookie");
      EXPECT_EQ(set.find(cookie), 0u) << set;
      EXPECT_NE(set.find("HttpOnly"), std::string::npos);
      EXPECT_NE(set.find("SameSite=Strict"), std::string::npos);
    }
    if (c.status == 405) {
      EXPECT_EQ(answer->get_header_value("Allow"), "GET, HEAD");
    }
    if (std::string(c.method) == "HEAD") {
      EXPECT_TRUE(answer->body.empty());
    }
  }
}

TEST(DashboardParameters, BadOnes_400WithAMessage) {
  TempFolder folder;
  const std::string uri = folder.path() + "/line.sqlite";
  {
    auto store = OpenHistoryStore(uri);
    ASSERT_TRUE(store.ok()) << store.error().message;
  }
  Served served(uri, Loopback());
  struct Case {
    const char* path;
    const char* says;
  };
  const Case cases[] = {
      {"/api/summary?since=yesterday", "ISO 8601"},
      {"/api/summary?since=2026-12-02&until=2026-12-01", "later than"},
      {"/api/summary?by=month", "\"by\""},
      {"/api/summary?wear_after=1", "wear_after"},
      {"/api/summary?include_simulated=yes", "include_simulated"},
      {"/api/summary?by=day&by=week", "twice"},
      {"/api/summary?sinse=2026-12-01", "unknown parameter"},
      {"/api/runs?limit=0", "limit"},
      {"/api/runs?limit=101", "limit"},
      {"/api/runs?station=%1B%5B2J", "control"},
      {"/api/runs/abc", "positive whole number"},
      {"/api/runs/-1", "positive whole number"},
      {"/api/runs/99999999999999999999", "positive whole number"},
      {"/api/runs/1?x=1", "no parameters"},
      {"/api/board?x=1", "no parameters"},
      {"/assets/dashboard.js?v=2", "no parameters"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const auto [status, body] = served.get(c.path);
    EXPECT_EQ(status, 400);
    ASSERT_TRUE(body.is_object() && body["error"].is_string());
    EXPECT_NE(body["error"].get<std::string>().find(c.says), std::string::npos) << body["error"];
  }
  EXPECT_EQ(served.get("/nothing/here").first, 404);
}

// The page's board picture is the window's: each dot sits in the connector whose table holds
// it, and the lines of a finding mark the dots of their points.
TEST(DashboardBoard, DotsAtTheirConnectors_LinesMarkTheirDots) {
  for (const board_picture::Connector& connector : board_picture::kConnectors) {
    for (const PictureDot& dot : PictureDots()) {
      const bool listed = std::any_of(connector.dots.begin(), connector.dots.end(),
                                      [&](const auto& d) { return &d == dot.dot; });
      if (listed) {
        EXPECT_EQ(dot.connector, connector.name) << dot.dot->shape;
      }
    }
  }
  struct Case {
    const char* name;
    std::vector<FindingLine> lines;
    std::vector<std::string_view> dots;
  };
  const Case cases[] = {
      {"output 3 and input 1.5",
       {{LineSide::Input, 1, 5, 0, ""}, {LineSide::Output, 0, 0, 3, ""}},
       {"Shape17", "Shape56"}},
      {"output 1 has no dot", {{LineSide::Output, 0, 0, 1, ""}}, {}},
      {"input 2.18 at X5", {{LineSide::Input, 2, 18, 0, ""}}, {"Shape33"}},
      {"input 1.27 at X1", {{LineSide::Input, 1, 27, 0, ""}}, {"Shape9"}},
      {"a line twice marks once",
       {{LineSide::Output, 0, 0, 26, ""}, {LineSide::Output, 0, 0, 26, ""}},
       {"Shape32"}},
      {"a bit with no line", {{LineSide::Input, 1, 30, 0, ""}}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(MarkedDots(c.lines), c.dots);
  }
}

TEST(DashboardListen, AddressesAndPorts) {
  struct Case {
    const char* text;
    bool ok;
    const char* address;
    int port;
    bool loopback;
    bool wildcard;
  };
  const Case cases[] = {
      {"127.0.0.1:8045", true, "127.0.0.1", 8045, true, false},
      {"127.9.9.9:1", true, "127.9.9.9", 1, true, false},
      {"localhost:0", true, "127.0.0.1", 0, true, false},
      {"[::1]:8080", true, "::1", 8080, true, false},
      {"0.0.0.0:8045", true, "0.0.0.0", 8045, false, true},
      {"[::]:8045", true, "::", 8045, false, true},
      {"192.0.2.10:80", true, "192.0.2.10", 80, false, false},
      {"192.0.2.10", false, "", 0, false, false},
      {"192.0.2.10:65536", false, "", 0, false, false},
      {"192.0.2.10:-1", false, "", 0, false, false},
      {"::1:8045", false, "", 0, false, false},
      {"example.com:8045", false, "", 0, false, false},
      {":8045", false, "", 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto parsed = ParseListenAddress(c.text);
    ASSERT_EQ(parsed.ok(), c.ok);
    if (!c.ok) {
      EXPECT_NE(parsed.error().message.find("--listen"), std::string::npos);
      continue;
    }
    EXPECT_EQ(parsed.value().address, c.address);
    EXPECT_EQ(parsed.value().port, c.port);
    EXPECT_EQ(parsed.value().loopback, c.loopback);
    EXPECT_EQ(parsed.value().wildcard, c.wildcard);
  }
}

TEST(DashboardListen, APortInUse_IsRefusedWithItsReason) {
  TempFolder folder;
  Served first(folder.path() + "/none.sqlite", Loopback());
  StoreAccess store(folder.path() + "/none.sqlite");
  Dashboard dashboard({Loopback(), kDefaultRefreshSeconds}, store);
  DashboardServer second(dashboard);
  ListenAddress listen = DefaultListenAddress();
  listen.port = first.port();
  auto started = second.start(listen);
  ASSERT_FALSE(started.ok());
  EXPECT_NE(started.error().message.find("in use"), std::string::npos) << started.error().message;
}

TEST(DashboardToken, FileTokensChecked_MadeTokensDiffer) {
  TempFolder folder;
  struct Case {
    const char* name;
    std::string content;
    std::optional<std::string> token;
  };
  const std::string good(24, 'k');
  const Case cases[] = {
      {"one line", good + "\n", good},
      {"CRLF", good + "\r\nsecond line", good},
      {"no newline", good, good},
      {"too short", "short\n", std::nullopt},
      {"too long", std::string(kLongestToken + 1, 'a'), std::nullopt},
      {"a blank inside", "abcdefgh ijklmnopq\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.path() + "/token";
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.content;
    std::filesystem::permissions(
        path, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    auto read = ReadDashboardToken(path);
    ASSERT_EQ(read.ok(), c.token.has_value());
    if (read.ok()) {
      EXPECT_EQ(read.value(), *c.token);
    } else if (!c.content.empty()) {
      // The message names the file, never what it holds.
      EXPECT_EQ(read.error().message.find(c.content.substr(0, 5)), std::string::npos);
    }
  }
  EXPECT_FALSE(ReadDashboardToken(folder.path() + "/absent").ok());
  auto a = MakeDashboardToken();
  auto b = MakeDashboardToken();
  ASSERT_TRUE(a.ok() && b.ok());
  EXPECT_EQ(a.value().size(), 64u);
  EXPECT_NE(a.value(), b.value());
}

// What is not a private regular file is refused at once, with what is wrong: a FIFO would
// otherwise hold the start up until someone wrote to it.
TEST(DashboardToken, OnlyAPrivateRegularFile_IsRead) {
  TempFolder folder;
  const std::string good(24, 'k');
  using std::filesystem::perms;
  struct Case {
    const char* name;
    perms mode;
    const char* said;  // in the message; null: read
  };
  const Case cases[] = {
      {"the owner's alone", perms::owner_read | perms::owner_write, nullptr},
      {"read only by its owner", perms::owner_read, nullptr},
      {"its group may read it", perms::owner_read | perms::group_read, "read by others"},
      {"everyone may read it", perms::owner_read | perms::others_read, "read by others"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = folder.path() + "/token-" + std::to_string(&c - cases);
    std::ofstream(path, std::ios::binary) << good << "\n";
    std::filesystem::permissions(path, c.mode);
    auto read = ReadDashboardToken(path);
    ASSERT_EQ(read.ok(), c.said == nullptr);
    if (!read.ok()) {
      EXPECT_NE(read.error().message.find(c.said), std::string::npos) << read.error().message;
      EXPECT_NE(read.error().message.find(path), std::string::npos);
    }
  }
  const std::string fifo = folder.path() + "/fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder_itself = folder.path();
  for (const std::string& path : {fifo, folder_itself}) {
    SCOPED_TRACE(path);
    auto read = ReadDashboardToken(path);
    ASSERT_FALSE(read.ok());
    EXPECT_NE(read.error().message.find("not a regular file"), std::string::npos)
        << read.error().message;
  }
}

}  // namespace
