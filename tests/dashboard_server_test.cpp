// The dashboard's server against hostile clients on 127.0.0.1: each case's clients are bounded in
// count and in time (every socket's reads and writes give up after kClientBound), come from
// addresses of their own on the loopback network, and are running while a legitimate client asks
// for /api/config, which must be answered. Every hostile client must see its connection closed
// by the server before its own bound runs out. The server's bounds are small here, so that each
// case passes them many times over.
#include "web/dashboard_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/history_places.h"
#include "web/dashboard.h"
#include "web/listen_address.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kClientBound = 20s;
constexpr std::size_t kFloodBound = 64 * 1024 * 1024;  // far beyond what the server may keep
constexpr auto kTrickleGap = 50ms;
constexpr std::size_t kTrickleBytes = 400;  // 20 s of trickle, ten times the deadline

constexpr ServerBounds kTestBounds{
    .request_bytes = 4096,
    .connections = 64,
    .connections_per_address = 4,
    .idle_seconds = 1,
    .request_deadline = 2s,
};

// The dashboard on a store that is not there (nothing asked here reads one), on loopback.
class Served {
 public:
  Served()
      : store_(folder_.path() + "/none.sqlite"),
        dashboard_({{{"127.0.0.1", "localhost"}, std::nullopt}, kDefaultRefreshSeconds}, store_),
        server_(dashboard_, kTestBounds) {
    ListenAddress listen = DefaultListenAddress();
    listen.port = 0;
    auto port = server_.start(listen);
    EXPECT_TRUE(port.ok()) << port.error().message;
    port_ = port.ok() ? port.value() : 0;
  }
  int port() const { return port_; }
  void stop() { server_.stop(); }

  // What a legitimate client gets for the config: its status, 0 for no answer.
  int legitimate_status() const {
    httplib::Client client("127.0.0.1", port_);
    client.set_connection_timeout(kClientBound);
    client.set_read_timeout(kClientBound);
    auto answer = client.Get("/api/config");
    return answer ? answer->status : 0;
  }

 private:
  TempFolder folder_;
  StoreAccess store_;
  Dashboard dashboard_;
  DashboardServer server_;
  int port_ = 0;
};

// One hostile connection from a loopback address of its own choosing.
class Hostile {
 public:
  Hostile(int port, const std::string& source) : fd_(socket(AF_INET, SOCK_STREAM, 0)) {
    const timeval bound{std::chrono::seconds(kClientBound).count(), 0};
    (void)setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &bound, sizeof bound);
    (void)setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &bound, sizeof bound);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    (void)inet_pton(AF_INET, source.c_str(), &from.sin_addr);
    (void)bind(fd_, reinterpret_cast<const sockaddr*>(&from), sizeof from);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    (void)inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
    connected_ = connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
  }
  ~Hostile() { (void)close(fd_); }
  Hostile(const Hostile&) = delete;
  Hostile& operator=(const Hostile&) = delete;

  // Sends all of it; false once the server has shut the connection.
  bool send_all(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (sent <= 0)
        return false;
      bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
    return true;
  }
  // Whether the server closed the connection: reads (and drops any answer) until it ends, or
  // the client's bound passes first.
  bool closed_by_server() {
    if (!connected_)
      return true;
    char buffer[4096];
    while (true) {
      const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
      if (got == 0 || (got < 0 && errno == ECONNRESET))
        return true;
      if (got < 0)
        return false;
    }
  }
  // The first bytes the server sent, once the connection ended.
  std::string answer_head() {
    char buffer[64];
    const ssize_t got = recv(fd_, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
  }

 private:
  int fd_;
  bool connected_ = false;
};

std::string SourceAddress(int client, bool spread) {
  return spread ? "127.0.1." + std::to_string(2 + client) : "127.0.0.2";
}

enum class Kind {
  Idle,       // connects, sends nothing
  Flood,      // sends its opening, then its line again and again
  Trickle,    // sends its opening a byte at a time
  Pipelined,  // many requests at once on one connection
};

struct HostileCase {
  const char* name;
  Kind attack;
  int clients;
  bool spread;           // one address each, past the bound for one address
  std::string opening;   // sent first
  std::string repeated;  // a flood's line
};

const std::string kGet = "GET /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\n";

// Runs one client's attack; whether the server cut it off before the client's bound ran out.
bool Attack(const HostileCase& c, Hostile& client) {
  switch (c.attack) {
    case Kind::Idle:
      return client.closed_by_server();
    case Kind::Flood:
      if (!client.send_all(c.opening))
        return true;
      for (std::size_t sent = 0; sent < kFloodBound; sent += c.repeated.size()) {
        if (!client.send_all(c.repeated))
          return true;
      }
      return false;
    case Kind::Trickle:
      for (std::size_t i = 0; i < c.opening.size(); ++i) {
        if (!client.send_all(c.opening.substr(i, 1)))
          return true;
        std::this_thread::sleep_for(kTrickleGap);
      }
      return false;
    case Kind::Pipelined: {
      std::string requests;
      for (int i = 0; i < 50; ++i)
        requests += kGet + "\r\n";
      return client.send_all(requests) && client.closed_by_server();
    }
  }
  return false;
}

TEST(DashboardServerHostile, LegitimateClientAnswered_HostileOnesClosed) {
  const HostileCase cases[] = {
      {"idle connects from one address", Kind::Idle, 40, false, "", ""},
      {"idle connects from many addresses", Kind::Idle, 40, true, "", ""},
      {"a request line without end", Kind::Flood, 3, true, "GET /", std::string(8192, 'a')},
      {"headers without end", Kind::Flood, 3, true, kGet,
       "X-Flood: " + std::string(1000, 'b') + "\r\n"},
      {"a body that is never asked for", Kind::Flood, 3, true,
       "POST /api/config HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 1073741824\r\n\r\n",
       std::string(8192, 'c')},
      {"a byte now and then, from many addresses", Kind::Trickle, 8, true,
       kGet + "X-Slow: " + std::string(kTrickleBytes, 'd'), ""},
      {"a byte now and then, from one address", Kind::Trickle, 8, false,
       kGet + "X-Slow: " + std::string(kTrickleBytes, 'd'), ""},
      {"many requests at once", Kind::Pipelined, 8, true, "", ""},
  };
  for (const HostileCase& c : cases) {
    SCOPED_TRACE(c.name);
    Served served;
    std::vector<std::unique_ptr<Hostile>> clients;
    for (int i = 0; i < c.clients; ++i)
      clients.push_back(std::make_unique<Hostile>(served.port(), SourceAddress(i, c.spread)));
    std::vector<std::thread> attacking;
    std::vector<char> closed(clients.size(), 0);
    for (std::size_t i = 0; i < clients.size(); ++i) {
      attacking.emplace_back([&, i] { closed[i] = Attack(c, *clients[i]) ? 1 : 0; });
    }
    EXPECT_EQ(served.legitimate_status(), 200);
    for (std::thread& thread : attacking)
      thread.join();
    for (std::size_t i = 0; i < clients.size(); ++i)
      EXPECT_TRUE(closed[i]) << "client " << i << " still connected after its bound";
    // And once they are gone, the server is as it was.
    EXPECT_EQ(served.legitimate_status(), 200);
  }
}

// A request line or headers past the bound are refused with their own status, not a dropped
// connection alone.
TEST(DashboardServerHostile, TooLongARequest_IsAnsweredWithItsStatus) {
  Served served;
  const std::string line = "GET /" + std::string(kTestBounds.request_bytes, 'a') +
                           " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  const std::string headers =
      kGet + "X-Big: " + std::string(kTestBounds.request_bytes, 'b') + "\r\n\r\n";
  for (const std::string& request : {line, headers}) {
    Hostile client(served.port(), "127.0.0.2");
    ASSERT_TRUE(client.send_all(request));
    const std::string head = client.answer_head();
    EXPECT_TRUE(head.starts_with("HTTP/1.1 414") || head.starts_with("HTTP/1.1 431")) << head;
  }
  EXPECT_EQ(served.legitimate_status(), 200);
}

// The process's resident memory, in KiB.
long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string word;
  while (status >> word) {
    if (word == "VmRSS:") {
      long kib = 0;
      status >> kib;
      return kib;
    }
  }
  return 0;
}

// Headers without end, round after round: what the server took for them does not stay.
TEST(DashboardServerHostile, HeaderFloods_LeaveNoMemoryBehind) {
  Served served;
  const std::string line = "X-Flood: " + std::string(1000, 'b') + "\r\n";
  const auto round = [&] {
    std::vector<std::thread> floods;
    for (int i = 0; i < 3; ++i) {
      floods.emplace_back([&, i] {
        Hostile client(served.port(), SourceAddress(i, true));
        if (client.send_all(kGet)) {
          for (std::size_t sent = 0; sent < kFloodBound && client.send_all(line);
               sent += line.size()) {
          }
        }
      });
    }
    for (std::thread& flood : floods)
      flood.join();
  };
  round();
  const long after_first = ResidentKiB();
  for (int i = 0; i < 4; ++i)
    round();
  // Each round offers 3 x 64 MiB: kept, four rounds would add hundreds of MiB.
  constexpr long kSlackKiB = 16 * 1024;
  EXPECT_LE(ResidentKiB(), after_first + kSlackKiB);
  EXPECT_EQ(served.legitimate_status(), 200);
}

// A stop waits for no client: trickling, idle and flooding ones are all cut off by it.
TEST(DashboardServerHostile, Stop_ClosesEveryClientsConnection) {
  Served served;
  std::vector<std::unique_ptr<Hostile>> clients;
  for (int i = 0; i < 6; ++i) {
    clients.push_back(std::make_unique<Hostile>(served.port(), SourceAddress(i, true)));
    ASSERT_TRUE(clients.back()->send_all(i % 2 == 0 ? std::string("GET /") : kGet));
  }
  served.stop();
  for (auto& client : clients)
    EXPECT_TRUE(client->closed_by_server());
  EXPECT_EQ(served.legitimate_status(), 0);
}

}  // namespace
