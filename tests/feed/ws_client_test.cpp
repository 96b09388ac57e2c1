// The WebSocket feed task against a real WebSocket server (Python websockets).
#include "feed/ws_client.hpp"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_future.hpp>

#include "attempt_once.hpp"
#include "feed/byte_stream.hpp"
#include "feed/ws_url.hpp"
#include "recording_sink.hpp"
#include "ws_server_frame.hpp"
#include "ws_peer_process.hpp"

namespace tickvane::feed {
namespace {

using testing::eventually;
using testing::json;
using testing::PeerProcess;
using namespace std::chrono_literals;

// One feed task on a two-thread run time, stopped with the object.
class FeedRun {
 public:
  FeedRun(std::string url, const FeedOptions& options) {
    retry_ = start_ws_feed(io_, std::move(url), sink_, options);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }
  ~FeedRun() {
    io_.stop();
    for (auto& t : threads_) t.join();
  }
  bool connected() { return sink_->connected(); }
  int opened_count() { return sink_->opened_count(); }
  // Whether a message naming the symbol was handed on.
  bool has(const std::string& sym) { return sink_->saw(R"("sym":")" + sym + '"'); }
  std::vector<std::string> messages() { return sink_->messages(); }
  std::size_t caught_up_with() { return sink_->caught_up_with(); }
  std::vector<feed_test::RecordingSink::End> ends() { return sink_->ends(); }
  // As `r` does: ends an open attempt, or the pause.
  void retry_now() { retry_->retry_now(); }
  // How many attempts ended refused.
  int refusals() {
    int n = 0;
    for (const auto& end : sink_->ends()) n += end.why.kind == ErrorKind::connection_refused ? 1 : 0;
    return n;
  }

 private:
  boost::asio::io_context io_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> guard_ =
      boost::asio::make_work_guard(io_);
  std::shared_ptr<feed_test::RecordingSink> sink_ = std::make_shared<feed_test::RecordingSink>();
  std::shared_ptr<RetryTrigger> retry_;
  std::vector<std::thread> threads_;
};

// The short pause makes reconnects show up quickly, while the long handshake deadline stays out of
// the way of tests that are not about it.
FeedOptions quick_options(std::chrono::milliseconds pause = 200ms,
                          std::chrono::milliseconds handshake_timeout = 20s) {
  FeedOptions o;
  o.retry.pause = pause;
  o.handshake_timeout = handshake_timeout;
  return o;
}

// The symbol is inserted without JSON escaping, so it must not contain quotes or backslashes.
std::string row(const std::string& sym) {
  return R"({"sym":")" + sym + R"(","last":1.5,"vol":100,"hod":2,"hodc":1,"dvol":150,"tc":3,"vpm":4})";
}

std::string message(const std::string& type, const std::vector<std::string>& syms) {
  std::string rows;
  // The comma goes in front of each row but the first, so an empty list gives "symbols":[].
  for (const auto& s : syms) rows += (rows.empty() ? "" : ",") + row(s);
  return R"({"type":")" + type + R"(","symbols":[)" + rows + "]}";
}

const std::string AFTER_HOURS =
    R"({"type":"afterhours","symbols":[{"sym":"AH","last":2,"prev":1,"chg":100,"vol":5,"dvol":10}]})";

std::string hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // c is unsigned, so both indexes stay within 0 to 15 for bytes above 0x7f too: 0xfe gives "fe".
  for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 15]};
  return out;
}

std::string local_url(int port, const std::string& rest = "/api/ws/scanner") {
  return "ws://127.0.0.1:" + std::to_string(port) + rest;
}

TEST(WsFeedHandshake, SendsOnlyTheUpgradeHeadersAndTheTargetWithItsQuery) {
  struct Case {
    // rest is what follows the port in the URL, and target is what the request must ask for. The
    // query goes through unchanged, even with an empty key, and a URL without a path asks for "/".
    std::string rest, target;
  } cases[] = {
      {"/api/ws/scanner?api_key=k1", "/api/ws/scanner?api_key=k1"},
      {"/api/ws/scanner?x=1&api_key=k2", "/api/ws/scanner?x=1&api_key=k2"},
      {"/api/ws/scanner?api_key=", "/api/ws/scanner?api_key="},
      {"", "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.rest);
    PeerProcess peer({});
    ASSERT_GT(peer.port(), 0);
    FeedRun feed(local_url(peer.port(), c.rest), quick_options());
    auto handshakes = peer.wait_events("handshake", 1);
    // An ASSERT, because the lines below index the first event.
    ASSERT_EQ(handshakes.size(), 1u);
    EXPECT_EQ(handshakes[0]["path"], c.target);

    std::map<std::string, std::string> headers;
    for (const auto& h : handshakes[0]["headers"]) headers[h[0]] = h[1];
    // Counted on the raw list, because the map folds a repeated name into one entry. Five headers
    // in all, together with the five names checked below, leave no room for an additional one.
    EXPECT_EQ(handshakes[0]["headers"].size(), 5u);
    EXPECT_EQ(headers["Host"], "127.0.0.1:" + std::to_string(peer.port()));
    EXPECT_EQ(headers["Upgrade"], "websocket");
    EXPECT_EQ(headers["Connection"], "Upgrade");
    EXPECT_EQ(headers["Sec-WebSocket-Version"], "13");
    EXPECT_EQ(headers["Sec-WebSocket-Key"].size(), 24u);  // base64 of 16 random bytes
    EXPECT_TRUE(eventually([&] { return feed.connected(); }));
  }
}

// The client offers no extension and no subprotocol: an answer that names either fails
// the attempt, which is retried after the pause.
TEST(WsFeedHandshake, AnAnswerNamingWhatWasNotOfferedFailsTheAttempt) {
  struct Case {
    const char* name;
    json headers;
    bool opens;
  } cases[] = {
      {"extension", {{"Sec-WebSocket-Extensions", "permessage-deflate"}}, false},
      {"subprotocol", {{"Sec-WebSocket-Protocol", "scanner.v2"}}, false},
      {"both",
       {{"Sec-WebSocket-Extensions", "permessage-deflate; client_max_window_bits"},
        {"Sec-WebSocket-Protocol", "chat"}},
       false},
      {"neither", json::object(), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeerProcess peer({"--hold", "--answer", "101 Switching Protocols", c.headers.dump()});
    ASSERT_GT(peer.port(), 0);
    FeedRun feed(local_url(peer.port()), quick_options());
    if (c.opens) {
      EXPECT_TRUE(eventually([&] { return feed.connected(); }));
      EXPECT_EQ(peer.wait_events("handshake", 1).size(), 1u);
    } else {
      // The third handshake means that two attempts failed and each was followed by another.
      EXPECT_EQ(peer.wait_events("handshake", 3).size(), 3u) << "not retried";
      // The third attempt may already be closed too.
      EXPECT_GE(peer.wait_events("closed", 2).size(), 2u) << "TCP not let go of";
      // The count of openings is checked because connected() would also be false after a feed had
      // opened and dropped again.
      EXPECT_EQ(feed.opened_count(), 0);
    }
  }
}

// The peer percent-decodes what follows "api_key=" itself.
TEST(WsFeedHandshake, TheServerDecodesExactlyTheKey) {
  // "%41" and "100%" check that the percent sign itself is escaped: sent as it stands, "%41" would
  // be decoded to "A". An unescaped "&" or "#" would cut the key short.
  const std::string keys[] = {"Plain-key_1.~",  "a&b=c",       "two words", "100%",
                              "%41",            "a#b|c",       "ключ",      "\"<>\\^`{}[]",
                              "+!$'()*,;:@/?", "tab\there"};
  PeerProcess peer({});
  ASSERT_GT(peer.port(), 0);
  // One peer serves all the keys, so its handshake events add up. Each round waits for one more
  // than the last and looks at the newest.
  std::size_t count = 0;
  for (const auto& key : keys) {
    SCOPED_TRACE(key);
    // Destroyed at the end of each round, so the feed for one key has stopped before the next one
    // connects.
    FeedRun feed(compose_feed_url(local_url(peer.port()), key), quick_options());
    auto handshakes = peer.wait_events("handshake", ++count);
    ASSERT_EQ(handshakes.size(), count);
    EXPECT_EQ(handshakes.back()["api_key"], key);
    EXPECT_TRUE(eventually([&] { return feed.connected(); }));
  }
}

TEST(WsFeedMessages, HandsOnTextBinaryAndControlPayloadsOnOneConnection) {
  PeerProcess peer({});
  ASSERT_GT(peer.port(), 0);
  FeedRun feed(local_url(peer.port()), quick_options());
  ASSERT_TRUE(eventually([&] { return feed.connected(); }));

  peer.run({{"op", "send_text"}, {"data", message("snapshot", {"AAA", "BBB"})}});
  EXPECT_TRUE(eventually([&] { return feed.has("AAA") && feed.has("BBB"); }));
  peer.run({{"op", "send_text"}, {"data", message("update", {"CCC"})}});
  EXPECT_TRUE(eventually([&] { return feed.has("CCC"); }));
  peer.run({{"op", "send_text"}, {"data", AFTER_HOURS}});
  EXPECT_TRUE(eventually([&] { return feed.has("AH"); }));
  peer.run({{"op", "send_binary"}, {"hex", hex(message("update", {"BIN"}))}});
  EXPECT_TRUE(eventually([&] { return feed.has("BIN"); }));

  // Bytes that are not UTF-8 are skipped; the connection carries on.
  peer.run({{"op", "send_binary"}, {"hex", "fffe80"}});
  peer.run({{"op", "send_text"}, {"data", message("update", {"NEXT"})}});
  EXPECT_TRUE(eventually([&] { return feed.has("NEXT"); }));

  // Pings are answered (the peer waits for the pong) and their payload is applied.
  const std::string ping_payload = message("update", {"PING"});
  ASSERT_LE(ping_payload.size(), 125u);
  peer.run({{"op", "ping"}, {"data", ping_payload}});
  peer.run({{"op", "ping"}, {"data", ""}});
  EXPECT_EQ(peer.events("pong").size(), 2u);
  EXPECT_TRUE(eventually([&] { return feed.has("PING"); }));

  EXPECT_TRUE(feed.connected());
  EXPECT_EQ(feed.messages(),
            (std::vector<std::string>{message("snapshot", {"AAA", "BBB"}), message("update", {"CCC"}),
                                      AFTER_HOURS, message("update", {"BIN"}),
                                      message("update", {"NEXT"}), ping_payload, ""}));
  EXPECT_EQ(peer.events("handshake").size(), 1u);
  EXPECT_TRUE(peer.events("received").empty()) << "the client must send no message";
  // Waiting for more, the transport has said so after the last message.
  EXPECT_EQ(feed.caught_up_with(), feed.messages().size());
}

constexpr auto frame = feed_test::server_frame;

// Many frames in one write, so that one read of the connection takes several of them and
// ends inside another: small messages, a fragmented one with a ping between its pieces, one
// larger than any single read takes, then small ones again. All reach the sink whole and in
// order, and the transport says it has caught up once they have.
TEST(WsFeedMessages, FramesThatArriveTogetherReachTheSinkWholeAndInOrder) {
  PeerProcess peer({});
  ASSERT_GT(peer.port(), 0);
  FeedRun feed(local_url(peer.port()), quick_options());
  ASSERT_TRUE(eventually([&] { return feed.connected(); }));

  std::vector<std::string> expected;
  std::string raw;
  auto text = [&](const std::string& sym, std::size_t pad) {
    expected.push_back(message("update", {sym}) + std::string(pad, ' '));
    raw += frame(0x1, true, expected.back());
  };
  for (int i = 0; i < 300; ++i) text("S" + std::to_string(i), static_cast<std::size_t>(i * 37 % 3000));
  const std::string pieces = message("update", {"FRAG"});
  raw += frame(0x1, false, pieces.substr(0, 10));
  raw += frame(0x9, true, "");  // a ping between the pieces
  raw += frame(0x0, false, pieces.substr(10, 20));
  raw += frame(0x0, true, pieces.substr(30));
  expected.push_back("");
  expected.push_back(pieces);
  text("LARGE", 3 * ByteStream::RESERVOIR_SIZE / 2);
  for (int i = 300; i < 400; ++i) text("S" + std::to_string(i), static_cast<std::size_t>(i % 7));
  peer.run({{"op", "send_raw"}, {"hex", hex(raw)}});

  ASSERT_TRUE(eventually([&] { return feed.messages().size() >= expected.size(); }, 30s));
  EXPECT_EQ(feed.messages(), expected);
  EXPECT_TRUE(eventually([&] { return feed.caught_up_with() == expected.size(); }));
  EXPECT_TRUE(feed.connected());
}

// A server that sends at once after its answer to the upgrade: the message's first bytes
// come with the answer, in the same read.
TEST(WsFeedMessages, AMessageSentWithTheUpgradeAnswerArrivesWhole) {
  for (const std::size_t pad : {std::size_t{0}, std::size_t{100'000}, 3 * ByteStream::RESERVOIR_SIZE}) {
    SCOPED_TRACE(pad);
    const std::string text = message("snapshot", {"FIRST"});
    PeerProcess peer({"--on-connect", json::array({{{"op", "send_text"}, {"data", text}, {"pad", pad}}}).dump()});
    ASSERT_GT(peer.port(), 0);
    FeedRun feed(local_url(peer.port()), quick_options());
    ASSERT_TRUE(eventually([&] { return feed.has("FIRST"); }, 30s));
    EXPECT_EQ(feed.messages(), std::vector<std::string>{text + std::string(pad, ' ')});
    EXPECT_TRUE(eventually([&] { return feed.caught_up_with() == 1; }));
  }
}

TEST(WsFeedReconnect, EndOfConnectionClearsTheFlagKeepsTheRowsAndRetriesAfterThePause) {
  const std::string farewell = message("update", {"BYE"});
  // The 125 bytes of a close frame's payload include the two-byte close code, which leaves 123 for
  // the reason.
  ASSERT_LE(farewell.size(), 123u);
  struct Case {
    json command;
    int close_code;  // as the peer saw it: the client's close reply, or none (1006)
  } cases[] = {
      {{{"op", "close"}, {"code", 1000}, {"reason", farewell}}, 1000},
      {{{"op", "drop"}}, 1006},
  };
  // Long enough for polling to catch the feed while it is down; with a very short pause it could
  // be connected again between two polls.
  const auto pause = 1000ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.dump());
    PeerProcess peer({});
    ASSERT_GT(peer.port(), 0);
    FeedRun feed(local_url(peer.port()), quick_options(pause));
    ASSERT_TRUE(eventually([&] { return feed.connected(); }));
    peer.run({{"op", "send_text"}, {"data", message("snapshot", {"KEEP"})}});
    ASSERT_TRUE(eventually([&] { return feed.has("KEEP"); }));

    // Taken before the command is sent, so the time measured from here includes the whole pause.
    const auto ended = std::chrono::steady_clock::now();
    peer.run(c.command);
    EXPECT_TRUE(eventually([&] { return !feed.connected(); }, pause * 10));
    auto closed = peer.wait_events("closed", 1);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0]["code"], c.close_code);
    EXPECT_TRUE(feed.has("KEEP"));
    if (c.close_code == 1000) {
      EXPECT_TRUE(feed.has("BYE")) << "the close reason is handed over";
    }

    auto handshakes = peer.wait_events("handshake", 2);
    ASSERT_EQ(handshakes.size(), 2u);
    // The lower bound uses this process's clock and half the pause, 500 ms. The upper bound below
    // uses the peer's own event times: 1 s of pause and 0.9 s of slack between the close and the
    // next handshake.
    EXPECT_GE(std::chrono::steady_clock::now() - ended, pause / 2);
    // The pause, and nothing more: an ended connection holds up nothing.
    EXPECT_LT(handshakes[1]["t"].get<double>() - closed[0]["t"].get<double>(), 1.9);
    EXPECT_TRUE(eventually([&] { return feed.connected(); }));
  }
}

// A message of exactly the limit is applied; one byte more ends the connection, unapplied,
// and the feed connects again.
TEST(WsFeedReconnect, MessagesUpToTheSizeLimitAreAppliedALargerOneEndsTheConnection) {
  struct Case {
    const char* name;
    std::uint64_t size;
    bool applied;
  } cases[] = {
      {"exactly the limit", WS_MESSAGE_LIMIT, true},
      {"one byte over", WS_MESSAGE_LIMIT + 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeerProcess peer({});
    ASSERT_GT(peer.port(), 0);
    FeedRun feed(local_url(peer.port()), quick_options());
    ASSERT_TRUE(eventually([&] { return feed.connected(); }));
    // Valid JSON padded with spaces to the size.
    const std::string text = message("update", {"HUGE"});
    const std::uint64_t pad = c.size - text.size();
    peer.run({{"op", "send_text"}, {"data", text}, {"pad", pad}});
    if (c.applied) {
      EXPECT_TRUE(eventually([&] { return feed.has("HUGE"); }, 60s));
      EXPECT_TRUE(feed.connected());
      continue;
    }
    auto closed = peer.wait_events("closed", 1);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0]["code"], 1009);  // message too big
    EXPECT_FALSE(feed.has("HUGE"));
    EXPECT_EQ(peer.wait_events("handshake", 2).size(), 2u);
  }
}

// Frames a client must refuse fail the connection with the close code that says why, and
// the feed connects again.
TEST(WsFeedReconnect, AFrameTheClientMustRefuseFailsTheConnectionWithItsCode) {
  struct Case {
    const char* name;
    std::string hex;  // frames straight onto the connection
    int code;
  } cases[] = {
      {"text that is not UTF-8", "8103fffe80", 1007},
      {"a masked frame", "8182" "00000000" "7b7d", 1002},
      {"a reserved bit set", "c1027b7d", 1002},
      {"an unknown opcode", "83027b7d", 1002},
      {"a fragmented ping", "0900", 1002},
      {"a ping longer than 125 bytes", "897e007e" + std::string(2 * 126, '0'), 1002},
      {"a length in a longer form than it needs", "817e0002" "7b7d", 1002},
      {"a continuation with no message under way", "80027b7d", 1002},
      {"a new message before the last one ended", "01017b" "81017d", 1002},
      {"a close code that is never sent", "880203ed", 1002},  // 1005
      {"a close reason that is not UTF-8", "880403e8fffe", 1007},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PeerProcess peer({});
    ASSERT_GT(peer.port(), 0);
    FeedRun feed(local_url(peer.port()), quick_options());
    ASSERT_TRUE(eventually([&] { return feed.connected(); }));
    peer.run({{"op", "send_raw"}, {"hex", c.hex}});
    auto closed = peer.wait_events("closed", 1);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(closed[0]["code"], c.code);
    EXPECT_EQ(peer.wait_events("handshake", 2).size(), 2u);
    EXPECT_TRUE(feed.messages().empty());
  }
}

// A server that keeps TCP open after the end of the WebSocket connection: the flag drops
// at once, TCP is let go of after the close bound, and the next attempt follows the pause.
TEST(WsFeedReconnect, AnEndedConnectionIsLetGoOfWhenTheServerHoldsTcpOpen) {
  struct Case {
    const char* name;
    json command;
  } cases[] = {
      {"close frame", {{"op", "close"}, {"code", 1000}}},
      {"text frame of invalid UTF-8", {{"op", "send_raw"}, {"hex", "8103fffe80"}}},
      // A binary frame that declares one byte more than the limit.
      {"frame over the size limit", {{"op", "send_raw"}, {"hex", "827f0000000002000001"}}},
  };
  const auto close_bound = 1500ms;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const json script = {{{"op", "send_text"}, {"data", message("snapshot", {"KEEP"})}},
                         {{"op", "sleep"}, {"s", 0.5}},
                         c.command};
    PeerProcess peer({"--hold", "--on-connect", script.dump()});
    ASSERT_GT(peer.port(), 0);
    FeedOptions options = quick_options(300ms);
    options.close_timeout = close_bound;
    FeedRun feed(local_url(peer.port()), options);
    ASSERT_TRUE(eventually([&] { return feed.has("KEEP") && feed.connected(); }));
    ASSERT_EQ(peer.wait_events("sent", 3).size(), 3u);
    EXPECT_TRUE(eventually([&] { return !feed.connected(); }, 500ms)) << "still shown connected";

    auto sent = peer.events("sent")[2]["t"].get<double>();
    auto closed = peer.wait_events("closed", 1);
    ASSERT_EQ(closed.size(), 1u);
    const double held = closed[0]["t"].get<double>() - sent;
    EXPECT_GE(held, 1.0);
    EXPECT_LT(held, 4.0);
    auto again = peer.wait_events("handshake", 2);
    ASSERT_EQ(again.size(), 2u);
    EXPECT_GE(again[1]["t"].get<double>() - closed[0]["t"].get<double>(), 0.2);
    EXPECT_TRUE(feed.has("KEEP"));
  }
}

TEST(WsFeedStreaming, AQuietConnectionOutlivesTheHandshakeDeadline) {
  PeerProcess peer({});
  ASSERT_GT(peer.port(), 0);
  // The deadline is 300 ms. Were it still running once the connection is open, it would end the
  // connection during the sleep below.
  FeedRun feed(local_url(peer.port()), quick_options(200ms, 300ms));
  ASSERT_TRUE(eventually([&] { return feed.connected(); }));
  std::this_thread::sleep_for(1500ms);  // five deadlines' worth of silence
  EXPECT_TRUE(feed.connected());
  // connected() alone would miss a drop followed by a reconnect, for which the 200 ms pause leaves
  // time. The handshake count rules that out.
  EXPECT_EQ(peer.wait_events("handshake", 1).size(), 1u);
}

// An open feed that has gone quiet is ended by the trigger (the server holding the connection
// open and sending nothing), and the next connection starts at once rather than after the
// pause, which is an hour long.
void expect_the_trigger_reconnects_a_quiet_feed(PeerProcess& peer, FeedRun& feed) {
  ASSERT_TRUE(eventually([&] { return feed.connected(); }));
  peer.run({{"op", "send_text"}, {"data", message("snapshot", {"KEEP"})}});
  ASSERT_TRUE(eventually([&] { return feed.has("KEEP"); }));
  for (std::size_t round = 1; round <= 3; ++round) {
    SCOPED_TRACE(round);
    std::this_thread::sleep_for(300ms);  // the read is pending: nothing comes
    const auto pulled = std::chrono::steady_clock::now();
    feed.retry_now();
    ASSERT_EQ(peer.wait_events("closed", round).size(), round) << "the connection was not let go of";
    ASSERT_EQ(peer.wait_events("handshake", round + 1).size(), round + 1);
    EXPECT_LT(std::chrono::steady_clock::now() - pulled, 3s) << "the next waited for a pause";
    ASSERT_TRUE(eventually([&] { return feed.connected(); }));
  }
  const auto ends = feed.ends();
  ASSERT_EQ(ends.size(), 3u);
  for (const auto& end : ends) EXPECT_EQ(end.why.kind, ErrorKind::ended) << end.why.message;
}

TEST(WsFeedStreaming, TheTriggerEndsAQuietOpenFeedAndTheNextStartsAtOnce) {
  PeerProcess peer({});
  ASSERT_GT(peer.port(), 0);
  FeedRun feed(local_url(peer.port()), quick_options(1h));
  expect_the_trigger_reconnects_a_quiet_feed(peer, feed);
}

// A free local port below the kernel's range for ports bound as port 0: the
// sockets of the other tests running meanwhile, all bound that way, are never
// given it, so it stays free until this test's own peer takes it.
int unused_local_port() {
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int first_ephemeral = 32768;
  range >> first_ephemeral;
  std::mt19937 rng(std::random_device{}());
  std::uniform_int_distribution<int> pick(first_ephemeral / 2, first_ephemeral - 1);
  boost::asio::io_context io;
  for (;;) {
    boost::asio::ip::tcp::acceptor acceptor(io);
    const boost::asio::ip::tcp::endpoint at(boost::asio::ip::make_address("127.0.0.1"),
                                            static_cast<unsigned short>(pick(rng)));
    boost::system::error_code ec;
    acceptor.open(at.protocol(), ec);
    if (!ec) acceptor.bind(at, ec);
    if (!ec) return at.port();
  }
}

TEST(WsFeedFailures, UnreachableServerIsRetriedUntilItAppears) {
  const int port = unused_local_port();
  FeedRun feed(local_url(port), quick_options(50ms));
  EXPECT_TRUE(eventually([&] { return feed.refusals() >= 3; })) << "refused, and tried again";
  EXPECT_FALSE(feed.connected());
  PeerProcess peer({"--port", std::to_string(port)});
  ASSERT_EQ(peer.port(), port);
  EXPECT_TRUE(eventually([&] { return feed.connected(); }));
}

// One attempt on its own, run to its end.
Error attempt_once(const std::string& url, const FeedOptions& options) {
  return feed_test::attempt_once(ws_attempt(url, options));
}

// What ended an attempt: the kind the loop picks its pause by, the detail the screen shows
// beside it, and any wait the server asked for.
TEST(WsFeedFailures, EachAttemptEndsWithItsKindAndAnyWaitTheServerAsked) {
  const json close_after_open = {{{"op", "close"}, {"code", 1000}}};
  struct Case {
    const char* name;
    std::vector<std::string> peer;  // empty: nothing listens
    ErrorKind kind;
    std::optional<long> retry_after;
    const char* detail = nullptr;  // the whole message, where the screen shows it
  } cases[] = {
      {"nothing listens", {}, ErrorKind::connection_refused, std::nullopt},
      {"silent server", {"--mute"}, ErrorKind::timeout, std::nullopt},
      {"401, a wrong key", {"--hold", "--answer", "401 Unauthorized", "{}"}, ErrorKind::key_refused,
       std::nullopt, "HTTP 401"},
      {"429 with a wait",
       {"--hold", "--answer", "429 Too Many Requests", R"({"Retry-After": "120"})"},
       ErrorKind::rate_limited, 120, "HTTP 429"},
      {"503 with a wait",
       {"--hold", "--answer", "503 Service Unavailable", R"({"Retry-After": "7"})"},
       ErrorKind::unavailable, 7, "HTTP 503"},
      {"503 with a date",
       {"--hold", "--answer", "503 Service Unavailable",
        R"({"Retry-After": "Wed, 21 Oct 2015 07:28:00 GMT"})"},
       ErrorKind::unavailable, std::nullopt},
      {"another status, with its standard phrase", {"--hold", "--answer", "404 Gone Fishing", "{}"},
       ErrorKind::refused, std::nullopt, "HTTP 404 Not Found"},
      {"a status without a standard phrase", {"--hold", "--answer", "477 Custom Trouble", "{}"},
       ErrorKind::refused, std::nullopt, "HTTP 477 Custom Trouble"},
      {"a text body's first line, cleaned",
       {"--hold", "--answer", "401 Unauthorized", R"({"Content-Type": "text/plain"})", "--body",
        "  invalid\x1b" "[31m key \r\nsecond line"},
       ErrorKind::key_refused, std::nullopt, "HTTP 401: invalid [31m key"},
      {"a JSON body's message",
       {"--hold", "--answer", "403 Forbidden", R"({"Content-Type": "application/json"})", "--body",
        R"({"status":"error","message":"key expired"})"},
       ErrorKind::key_refused, std::nullopt, "HTTP 403: key expired"},
      {"a body that is not text",
       {"--hold", "--answer", "503 Service Unavailable",
        R"({"Content-Type": "application/octet-stream"})", "--body", "binary"},
       ErrorKind::unavailable, std::nullopt, "HTTP 503"},
      {"403 names no wait that counts",
       {"--hold", "--answer", "403 Forbidden", R"({"Retry-After": "120"})"}, ErrorKind::key_refused,
       std::nullopt, "HTTP 403"},
      {"an extension not offered",
       {"--hold", "--answer", "101 Switching Protocols",
        R"({"Sec-WebSocket-Extensions": "permessage-deflate"})"},
       ErrorKind::protocol, std::nullopt},
      {"closed after opening", {"--hold", "--on-connect", close_after_open.dump()}, ErrorKind::ended,
       std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<PeerProcess> peer;
    int port = unused_local_port();
    if (!c.peer.empty()) {
      peer.emplace(c.peer);
      port = peer->port();
      ASSERT_GT(port, 0);
    }
    FeedOptions options = quick_options(200ms, 500ms);
    options.close_timeout = 300ms;
    const Error end = attempt_once(local_url(port), options);
    EXPECT_EQ(failure_name(end.kind), failure_name(c.kind)) << end.message;
    if (c.detail) {
      EXPECT_EQ(end.message, c.detail);
    }
    ASSERT_EQ(end.retry_after.has_value(), c.retry_after.has_value()) << end.message;
    if (c.retry_after) {
      EXPECT_EQ(end.retry_after->count(), *c.retry_after);
    }
  }
}

// The segments the server may send us, as the server's end of the connection sees them: each
// one's packet fits a 1280-byte path, whichever family carries it. Loopback, 64 KB wide,
// would take far larger ones.
TEST(WsFeedConnect, TheServerIsAskedForSegmentsThatFitA1280BytePath) {
  constexpr int PATH = 1280, TCP_HEADER = 20, MOST_OPTIONS = 40;
  const struct {
    const char* address;
    const char* url_host;
    int ip_header;
  } families[] = {{"127.0.0.1", "127.0.0.1", 20}, {"::1", "[::1]", 40}};
  for (const auto& f : families) {
    SCOPED_TRACE(f.address);
    boost::asio::io_context io;
    boost::asio::ip::tcp::acceptor acceptor(io, {boost::asio::ip::make_address(f.address), 0});
    int segment = 0;
    // The server's end closes once read, which ends the attempt.
    acceptor.async_accept([&](boost::system::error_code ec, boost::asio::ip::tcp::socket s) {
      socklen_t size = sizeof segment;
      if (!ec) ::getsockopt(s.native_handle(), IPPROTO_TCP, TCP_MAXSEG, &segment, &size);
    });
    feed_test::RecordingSink sink;
    const auto url = std::string("ws://") + f.url_host + ":" +
                     std::to_string(acceptor.local_endpoint().port()) + "/feed";
    const auto attempt = ws_attempt(url, quick_options(200ms, 2s));
    auto end = boost::asio::co_spawn(io, attempt(sink), boost::asio::use_future);
    io.run();
    end.get();
    EXPECT_LE(f.ip_header + TCP_HEADER + segment, PATH);
    EXPECT_GE(f.ip_header + TCP_HEADER + MOST_OPTIONS + segment, PATH);
  }
}

TEST(WsFeedFailures, UrlsThatAreNotWebSocketUrlsNeverConnect) {
  PeerProcess peer({"--mute"});
  ASSERT_GT(peer.port(), 0);
  const std::string port = std::to_string(peer.port());
  // Those with a usable address carry the port of a live listener, so a parser that let them
  // through would reach the peer. Four more zeros take the port number far above 65535.
  const std::vector<std::string> urls = {
      "http://127.0.0.1:" + port + "/api/ws/scanner", "ws:///api/ws/scanner",
      "ws://:" + port + "/", "127.0.0.1:" + port, "ws://127.0.0.1:" + port + "0000/", "not a url"};
  for (const auto& url : urls) {
    SCOPED_TRACE(url);
    FeedRun feed(url, quick_options(50ms));
    std::this_thread::sleep_for(500ms);
    EXPECT_FALSE(feed.connected());
  }
  // This is the telling check: a mute peer never completes a handshake, so connected() would stay
  // false even if a connection had been made.
  EXPECT_TRUE(peer.events("accepted").empty());
}

// A CA, a second unrelated CA, and a server certificate for "localhost" only.
class WsFeedTls : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char dir_template[] = "/tmp/tickvane-ws-tls-XXXXXX";
    dir_ = mkdtemp(dir_template);
    const std::string script = "cd " + dir_ + " && " +
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
        "-subj '/CN=Feed Test CA' -keyout ca.key -out ca.pem && "
        "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 2 "
        "-subj '/CN=Other CA' -keyout other.key -out other.pem && "
        "openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes "
        "-subj '/CN=localhost' -keyout server.key -out server.csr && "
        "printf 'subjectAltName=DNS:localhost\\n' > san.ext && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 2 "
        "-extfile san.ext -out server.pem";
    ASSERT_EQ(std::system(("(" + script + ") >/dev/null 2>&1").c_str()), 0);
  }
  static void TearDownTestSuite() { std::filesystem::remove_all(dir_); }

  static std::string read(const std::string& name) {
    std::ifstream in(dir_ + "/" + name);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  static std::vector<std::string> tls_peer() {
    return {"--tls", dir_ + "/server.pem", dir_ + "/server.key"};
  }
  // Quick options that trust the suite's CA.
  static FeedOptions trusting_the_ca() {
    if (ca_pem_.empty()) ca_pem_ = read("ca.pem");
    FeedOptions options = quick_options();
    options.roots_pem = ca_pem_;
    return options;
  }
  static std::string url(const std::string& host, int port) {
    return "wss://" + host + ":" + std::to_string(port) + "/api/ws/scanner?api_key=s";
  }

  static inline std::string dir_;
  static inline std::string ca_pem_;
};

TEST_F(WsFeedTls, TrustedServerConnectsWithServerNameIndicationAndClosesCleanly) {
  PeerProcess peer(tls_peer());
  ASSERT_GT(peer.port(), 0);
  FeedRun feed(url("localhost", peer.port()), trusting_the_ca());
  ASSERT_TRUE(eventually([&] { return feed.connected(); }));
  // The peer's lines may still be on their way when the client already sees the feed open.
  EXPECT_EQ(peer.wait_events("tls_hello", 1).at(0)["sni"], "localhost");
  EXPECT_EQ(peer.wait_events("handshake", 1).at(0)["path"], "/api/ws/scanner?api_key=s");
  peer.run({{"op", "send_text"}, {"data", message("snapshot", {"TLS"})}});
  EXPECT_TRUE(eventually([&] { return feed.has("TLS"); }));
  // The close handshake and teardown run over TLS as over TCP: answered, then a new attempt.
  peer.run({{"op", "close"}, {"code", 1000}, {"reason", "bye"}});
  auto closed = peer.wait_events("closed", 1);
  ASSERT_EQ(closed.size(), 1u);
  EXPECT_EQ(closed[0]["code"], 1000);
  auto handshakes = peer.wait_events("handshake", 2);
  ASSERT_EQ(handshakes.size(), 2u);
  // Not held up by the bound on a server that keeps TCP open (3 s).
  EXPECT_LT(handshakes[1]["t"].get<double>() - closed[0]["t"].get<double>(), 1.9);
  EXPECT_TRUE(eventually([&] { return feed.connected(); }));
}

TEST_F(WsFeedTls, TheTriggerEndsAQuietOpenFeedAndTheNextStartsAtOnce) {
  PeerProcess peer(tls_peer());
  ASSERT_GT(peer.port(), 0);
  FeedOptions options = trusting_the_ca();
  options.retry.pause = 1h;
  FeedRun feed(url("localhost", peer.port()), options);
  expect_the_trigger_reconnects_a_quiet_feed(peer, feed);
}

// Every reconnect resumes the session the server gave last, and so takes less time from the
// client's hello to the upgrade than the first, full handshake did. A TLS 1.2 server gives no
// new session on a resumed handshake: the one resumed must stay usable for the next.
TEST_F(WsFeedTls, EveryReconnectResumesTheSession) {
  for (const std::string version : {"TLSv1.3", "TLSv1.2"}) {
    SCOPED_TRACE(version);
    auto options = tls_peer();
    if (version == "TLSv1.2") options.push_back("--tls-1.2");
    PeerProcess peer(options);
    ASSERT_GT(peer.port(), 0);
    FeedRun feed(url("localhost", peer.port()), trusting_the_ca());
    constexpr std::size_t CONNECTIONS = 6;
    for (std::size_t i = 1; i < CONNECTIONS; ++i) {
      ASSERT_EQ(peer.wait_events("handshake", i).size(), i);
      // A ticket comes after the handshake: let it arrive before the connection goes.
      peer.run({{"op", "send_text"}, {"data", message("snapshot", {"T" + std::to_string(i)})}});
      ASSERT_TRUE(eventually([&] { return feed.has("T" + std::to_string(i)); }));
      peer.run({{"op", "drop"}});
    }
    const auto hellos = peer.wait_events("tls_hello", CONNECTIONS);
    const auto handshakes = peer.wait_events("handshake", CONNECTIONS);
    ASSERT_EQ(handshakes.size(), CONNECTIONS);
    ASSERT_EQ(hellos.size(), CONNECTIONS);
    std::vector<double> took;
    for (std::size_t i = 0; i < CONNECTIONS; ++i) {
      EXPECT_EQ(handshakes[i]["tls"], version);
      EXPECT_EQ(handshakes[i]["resumed"], i > 0) << "connection " << i;
      took.push_back(handshakes[i]["t"].get<double>() - hellos[i]["t"].get<double>());
    }
    std::printf("%s hello to upgrade, full handshake: %.2f ms; resumed:", version.c_str(),
                took[0] * 1000);
    for (std::size_t i = 1; i < CONNECTIONS; ++i) std::printf(" %.2f", took[i] * 1000);
    std::printf(" ms\n");
  }
}

TEST_F(WsFeedTls, WrongNameOrUntrustedRootIsRefused) {
  struct Case {
    std::string host, roots_file;
    // What the peer must see as server name: null for an IP address, since that extension carries
    // only host names.
    json sni;
  } cases[] = {
      {"127.0.0.1", "ca.pem", nullptr},  // the certificate names only localhost; no SNI for IPs
      {"localhost", "other.pem", "localhost"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host + " " + c.roots_file);
    const std::string roots = read(c.roots_file);
    PeerProcess peer(tls_peer());
    ASSERT_GT(peer.port(), 0);
    FeedOptions options = quick_options(50ms);
    options.roots_pem = roots;
    FeedRun feed(url(c.host, peer.port()), options);
    // A second hello shows the first attempt ended and was retried.
    auto hellos = peer.wait_events("tls_hello", 2);
    // At least two, not exactly two: with a 50 ms pause more attempts may have arrived by now.
    ASSERT_GE(hellos.size(), 2u);
    EXPECT_EQ(hellos[0]["sni"], c.sni);
    EXPECT_FALSE(feed.connected());
    // The request carries the api_key in its path, so it must not go out before the certificate
    // has been accepted. The hello comes earlier in TLS, which is why it is seen even for refused
    // connections.
    EXPECT_TRUE(peer.events("handshake").empty());
  }
}

TEST_F(WsFeedTls, AnUntrustedCertificateIsACertificateFailure) {
  const std::string roots = read("other.pem");
  PeerProcess peer(tls_peer());
  ASSERT_GT(peer.port(), 0);
  FeedOptions options = quick_options();
  options.roots_pem = roots;
  const Error end = attempt_once(url("localhost", peer.port()), options);
  EXPECT_EQ(failure_name(end.kind), "certificate") << end.message;
  EXPECT_EQ(end.message, "unable to get local issuer certificate") << "the verifier's reason";
}

TEST_F(WsFeedTls, SilentPeerHitsTheHandshakeDeadlineAndIsRetried) {
  const std::string roots = read("ca.pem");
  // Over ws the peer is silent during the WebSocket upgrade, over wss already during the TLS
  // handshake; the one deadline must cover both.
  for (const std::string scheme : {"ws", "wss"}) {
    SCOPED_TRACE(scheme);
    PeerProcess peer({"--mute"});
    ASSERT_GT(peer.port(), 0);
    FeedOptions options = quick_options(50ms, 300ms);
    options.roots_pem = roots;
    FeedRun feed(scheme + "://127.0.0.1:" + std::to_string(peer.port()) + "/", options);
    // A third accepted connection means the first two attempts were given up at the 300 ms
    // deadline, as the peer itself sends nothing.
    EXPECT_EQ(peer.wait_events("accepted", 3).size(), 3u);
    EXPECT_FALSE(feed.connected());
  }
}

}  // namespace
}  // namespace tickvane::feed
