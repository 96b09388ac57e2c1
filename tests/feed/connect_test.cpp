// Reaching a server at one of several addresses: real lookups, and races between scripted
// attempts on real timers.
#include "feed/connect.hpp"

#include <gtest/gtest.h>

#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>

namespace tickvane::feed {
namespace {

namespace asio = boost::asio;
using namespace std::chrono_literals;
using asio::ip::address;

// Runs one coroutine on a strand until it and everything it started have ended; fails the
// test if that takes longer than `limit` (an attempt that was never cancelled, say).
template <class T>
T run(std::function<asio::awaitable<T>()> body, std::chrono::seconds limit = 30s) {
  asio::io_context io;
  std::optional<T> out;
  asio::co_spawn(asio::make_strand(io), [&]() -> asio::awaitable<void> { out.emplace(co_await body()); },
                 asio::detached);
  io.run_for(limit);
  EXPECT_TRUE(io.stopped()) << "work still pending after " << limit.count() << " s";
  if (!out) throw std::runtime_error("the coroutine did not finish");
  return std::move(*out);
}

using Addresses = Result<std::vector<address>>;

std::vector<std::string> texts(const std::vector<address>& addresses) {
  std::vector<std::string> out;
  for (const auto& a : addresses) out.push_back(a.to_string());
  return out;
}

TEST(ResolveHost, LiteralsAndNames) {
  const std::pair<std::string, std::vector<std::string>> literals[] = {
      {"127.0.0.1", {"127.0.0.1"}},
      {"::1", {"::1"}},
  };
  for (const auto& [host, expected] : literals) {
    auto got = run<Addresses>([&] { return resolve_host(host, ConnectClock::now() + 10s); });
    ASSERT_TRUE(got) << got.error().message;
    EXPECT_EQ(texts(*got), expected);
  }
  auto local = run<Addresses>([] { return resolve_host("localhost", ConnectClock::now() + 10s); });
  ASSERT_TRUE(local) << local.error().message;
  ASSERT_FALSE(local->empty());
  for (const auto& a : *local) EXPECT_TRUE(a.is_loopback()) << a.to_string();
}

TEST(ResolveHost, FailuresNameTheHost) {
  using namespace std::string_literals;
  struct Case {
    std::string host;
    std::string message;  // the whole message, or its start when it ends with ": "
  } cases[] = {
      // ".invalid" never resolves (RFC 6761); the empty name goes to the resolver as well.
      {"no-such-host.invalid", "DNS resolution failed for 'no-such-host.invalid': "},
      {"", "DNS resolution failed for '': "},
      // The resolver would read only up to the NUL byte: another name.
      {"localhost\0.invalid"s, "DNS resolution failed for 'localhost\0.invalid': name contains a NUL byte"s},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    auto got = run<Addresses>([&] { return resolve_host(c.host, ConnectClock::now() + 10s); });
    ASSERT_FALSE(got) << texts(*got).size();
    EXPECT_EQ(got.error().kind, ErrorKind::name_not_found);
    if (c.message.ends_with(": ")) {
      EXPECT_EQ(got.error().message.substr(0, c.message.size()), c.message);
      EXPECT_GT(got.error().message.size(), c.message.size()) << "the resolver's reason";
    } else {
      EXPECT_EQ(got.error().message, c.message);
    }
  }
}

TEST(ResolveHost, TheWaitEndsAtTheDeadline) {
  // The lookup answers on the resolver's thread, never at once: a deadline already passed
  // ends the wait first.
  auto got = run<Addresses>([] { return resolve_host("localhost", ConnectClock::now() - 1s); });
  ASSERT_FALSE(got);
  EXPECT_EQ(got.error().message, "DNS resolution failed for 'localhost': timed out");
  EXPECT_EQ(got.error().kind, ErrorKind::timeout);
}

// A connection of the races below: counts how many exist, so a test sees that losers go.
struct Counts {
  int made = 0;
  int alive = 0;
};

class Conn {
 public:
  Conn(std::shared_ptr<Counts> counts, int id) : counts_(std::move(counts)), id_(id) {
    ++counts_->made;
    ++counts_->alive;
  }
  Conn(Conn&& other) noexcept : counts_(std::move(other.counts_)), id_(other.id_) {}
  Conn& operator=(Conn&&) = delete;
  ~Conn() {
    if (counts_) --counts_->alive;
  }
  int id() const { return id_; }

 private:
  std::shared_ptr<Counts> counts_;
  int id_;
};

// What the attempt at one address does: answers after `after` (never when negative), with
// a connection or a refusal. A stubborn one makes its connection even when cancelled.
struct Script {
  int after_ms;
  bool connects;
  bool stubborn = false;
};
constexpr int NEVER = -1;

struct Log {
  std::vector<ConnectClock::time_point> started;
  std::vector<bool> cancelled;
  std::shared_ptr<Counts> counts = std::make_shared<Counts>();
};

// Addresses 10.0.0.0, 10.0.0.1, ...: the last byte is the script's index.
std::vector<address> script_addresses(std::size_t n) {
  std::vector<address> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(asio::ip::address_v4(0x0a000000u + i));
  return out;
}

AddressAttempt<Conn> scripted(std::vector<Script> scripts, std::shared_ptr<Log> log) {
  return [scripts, log](address a) -> asio::awaitable<Result<Conn>> {
    const auto i = a.to_v4().to_uint() & 0xff;
    const Script& s = scripts[i];
    log->started[i] = ConnectClock::now();
    asio::steady_timer timer(co_await asio::this_coro::executor);
    timer.expires_after(s.after_ms == NEVER ? std::chrono::milliseconds(1h)
                                             : std::chrono::milliseconds(s.after_ms));
    auto [ec] = co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
    if (ec) {
      log->cancelled[i] = true;
      if (!s.stubborn) co_return Error{ErrorKind::timeout, "cancelled"};
    }
    if (!s.connects) co_return Error{ErrorKind::refused, "refused by " + std::to_string(i)};
    co_return Conn(log->counts, static_cast<int>(i));
  };
}

// The id of the connection that won, or (when `expected` is negative) the failure's words.
void expect_outcome(const Result<int>& outcome, int expected, const std::string& error) {
  if (expected < 0) {
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().message, error);
  } else {
    ASSERT_TRUE(outcome) << outcome.error().message;
    EXPECT_EQ(*outcome, expected);
  }
}

TEST(ConnectFirst, RacesAddressesAsHappyEyeballs) {
  struct Case {
    const char* name;
    std::vector<Script> scripts;
    std::chrono::milliseconds delay, per_address, deadline;
    int winner;         // -1: the race fails
    std::string error;  // when it fails
    std::vector<bool> cancelled;
    int made;        // connections made, losers' included: all are gone after the race
    bool staggered;  // each address started a full delay after the one before
  } cases[] = {
      {"three silent addresses, then a live one",
       {{NEVER, false}, {NEVER, false}, {NEVER, false}, {0, true}}, 250ms, 10s, 30s,
       3, "", {true, true, true, false}, 1, true},
      {"a refusal starts the next address at once",
       {{0, false}, {0, true}}, 10s, 10s, 30s, 1, "", {false, false}, 1, false},
      {"a slow address loses to a later, faster one",
       {{8000, true}, {0, true}}, 100ms, 10s, 30s, 1, "", {true, false}, 1, true},
      {"an address that exceeds its own bound is given up",
       {{NEVER, false}, {0, true}}, 10s, 300ms, 30s, 1, "", {true, false}, 1, false},
      {"every address refuses: the last refusal",
       {{0, false}, {0, false}}, 250ms, 10s, 30s, -1, "refused by 1", {false, false}, 0, false},
      {"the deadline ends the whole race",
       {{NEVER, false}, {NEVER, false}}, 100ms, 10s, 500ms, -1, "timed out", {true, true}, 0,
       true},
      {"a connection made after the race is won is closed",
       {{8000, true, true}, {0, true}}, 100ms, 10s, 30s, 1, "", {true, false}, 2, true},
  };
  // Far below what trying the addresses in turn, or waiting out the delay, would take.
  constexpr auto WITHIN = 5s;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<Log>();
    log->started.resize(c.scripts.size());
    log->cancelled.resize(c.scripts.size());
    const auto start = ConnectClock::now();
    const auto outcome = run<Result<int>>([&]() -> asio::awaitable<Result<int>> {
      RaceBounds bounds{c.per_address, ConnectClock::now() + c.deadline, c.delay};
      auto won = co_await connect_first<Conn>(script_addresses(c.scripts.size()),
                                              scripted(c.scripts, log), bounds);
      if (!won) co_return won.error();
      co_return won->conn.id();
    });
    const auto took = ConnectClock::now() - start;
    expect_outcome(outcome, c.winner, c.error);
    EXPECT_EQ(log->cancelled, c.cancelled);
    EXPECT_EQ(log->counts->made, c.made);
    EXPECT_EQ(log->counts->alive, 0) << "a connection outlived the race and its winner";
    EXPECT_LT(took, WITHIN);
    // The attempts note their own start, a little after the race's: allow for that lag.
    for (std::size_t i = 1; c.staggered && i < c.scripts.size(); ++i)
      EXPECT_GE(log->started[i] - log->started[i - 1], c.delay * 9 / 10) << "address " << i;
  }
}

address ip(const char* text) { return asio::ip::make_address(text); }

std::vector<address> ips(std::initializer_list<const char*> list) {
  std::vector<address> out;
  for (const char* text : list) out.push_back(ip(text));
  return out;
}

TEST(InterleaveFamilies, FamiliesTakeTurnsEachInItsOwnOrder) {
  const struct Case {
    std::vector<address> given, expected;
  } cases[] = {
      {ips({"::1"}), ips({"::1"})},
      {ips({"::a", "::b", "::c", "10.0.0.1"}), ips({"::a", "10.0.0.1", "::b", "::c"})},
      {ips({"10.0.0.1", "::a", "::b", "::c"}), ips({"10.0.0.1", "::a", "::b", "::c"})},
      {ips({"::a", "::b", "10.0.0.1", "10.0.0.2"}), ips({"::a", "10.0.0.1", "::b", "10.0.0.2"})},
      {ips({"10.0.0.1", "10.0.0.2", "10.0.0.3", "::a"}),
       ips({"10.0.0.1", "::a", "10.0.0.2", "10.0.0.3"})},
      {ips({"10.0.0.1", "10.0.0.2"}), ips({"10.0.0.1", "10.0.0.2"})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(texts(c.given)));
    EXPECT_EQ(texts(interleave_families(c.given)), texts(c.expected));
  }
}

TEST(AddressOrder, StartsWhereTheFeedLastOpenedOrAfterWhereItLastFailed) {
  const auto all = ips({"::a", "10.0.0.1", "::b", "10.0.0.2"});
  struct Case {
    const char* name;
    std::function<void(AddressOrder&)> history;
    std::vector<address> expected;
  } cases[] = {
      {"nothing known: as resolved", [](AddressOrder&) {}, all},
      {"opened at the third", [](AddressOrder& o) { o.opened(ip("::b")); },
       ips({"::b", "10.0.0.2", "::a", "10.0.0.1"})},
      {"failed at the first", [](AddressOrder& o) { o.failed(ip("::a")); },
       ips({"10.0.0.1", "::b", "10.0.0.2", "::a"})},
      {"failed at the last: round to the first", [](AddressOrder& o) { o.failed(ip("10.0.0.2")); },
       all},
      {"failed at one, then opened at the next",
       [](AddressOrder& o) {
         o.failed(ip("::a"));
         o.opened(ip("10.0.0.1"));
       },
       ips({"10.0.0.1", "::b", "10.0.0.2", "::a"})},
      {"an address the name no longer has", [](AddressOrder& o) { o.failed(ip("::9")); }, all},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AddressOrder order;
    c.history(order);
    EXPECT_EQ(texts(order.arrange(all)), texts(c.expected));
  }
}

// What follows a connect at one address: fails with its own refusal, or opens.
struct AfterScript {
  bool opens;
  std::optional<std::chrono::seconds> retry_after{};
};

TEST(OpenFirst, AFailureAfterConnectingMovesOnAndTheNextAttemptStartsAfterIt) {
  struct Case {
    const char* name;
    std::vector<Script> connects;
    std::vector<AfterScript> after;
    int opened;                 // -1: the attempt fails
    std::string error;          // when it fails
    std::vector<int> finished;  // the addresses finish ran on, in order
    std::vector<std::string> next_order;
  } cases[] = {
      {"the first connects and fails after: the second opens",
       {{0, true}, {0, true}, {0, true}}, {{false}, {true}, {true}}, 1, "", {0, 1},
       {"10.0.0.1", "10.0.0.2", "10.0.0.0"}},
      {"every address fails after connecting: the last failure",
       {{0, true}, {0, true}}, {{false}, {false}}, -1, "finish refused by 1", {0, 1},
       {"10.0.0.0", "10.0.0.1"}},
      {"the others cannot connect: the failure after connecting",
       {{0, true}, {0, false}}, {{false}, {true}}, -1, "finish refused by 0", {0},
       {"10.0.0.1", "10.0.0.0"}},
      {"a server that asked for a wait is not passed by",
       {{0, true}, {0, true}}, {{false, 30s}, {true}}, -1, "finish refused by 0", {0},
       {"10.0.0.1", "10.0.0.0"}},
      {"the first cannot connect: the second opens and is where the next starts",
       {{0, false}, {0, true}}, {{true}, {true}}, 1, "", {1}, {"10.0.0.1", "10.0.0.0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto log = std::make_shared<Log>();
    log->started.resize(c.connects.size());
    log->cancelled.resize(c.connects.size());
    AddressOrder order;
    std::vector<int> finished;
    const auto outcome = run<Result<int>>([&]() -> asio::awaitable<Result<int>> {
      AfterConnect<Conn, int> finish = [&](Conn conn) -> asio::awaitable<Result<int>> {
        finished.push_back(conn.id());
        const AfterScript& s = c.after[static_cast<std::size_t>(conn.id())];
        if (s.opens) co_return conn.id();
        co_return Error{ErrorKind::refused, "finish refused by " + std::to_string(conn.id()),
                            s.retry_after};
      };
      co_return co_await open_first<Conn, int>(script_addresses(c.connects.size()), order,
                                               scripted(c.connects, log), finish,
                                               {10s, ConnectClock::now() + 30s, 250ms});
    });
    expect_outcome(outcome, c.opened, c.error);
    EXPECT_EQ(finished, c.finished);
    EXPECT_EQ(texts(order.arrange(script_addresses(c.connects.size()))), c.next_order);
    EXPECT_EQ(log->counts->alive, 0);
  }
}

}  // namespace
}  // namespace tickvane::feed
