// The QUIC feed task against a real QUIC server on loopback.
#include <gtest/gtest.h>

#include <boost/asio/ip/udp.hpp>

#include "feed/quic_client.hpp"
#include "feed/quic_connection.hpp"
#include "attempt_once.hpp"
#include "auth_cases.hpp"
#include "quic_test_peer.hpp"

namespace tickvane::feed {
namespace {
using namespace testing_quic;

FeedOptions test_options(std::chrono::milliseconds pause = 300ms) {
  FeedOptions o;
  o.roots_pem = TestCerts::get().ca_pem;
  o.retry.pause = pause;
  o.handshake_timeout = 10s;
  return o;
}

std::string auth_seen(std::string_view key) {
  std::string line = "{\"action\":\"auth\",\"api_key\":\"" + std::string(key) + "\"}\n";
  return "auth " + std::to_string(line.size()) + " " + base64(line);
}

std::string stream_cmd(std::string_view bytes) { return "stream " + base64(bytes); }

TEST(QuicFeed, AuthenticatesThenHandsOnMessagesInOrder) {
  QuicPeer peer;
  FeedUnderTest feed(peer.url(), "secret-key", test_options());
  ASSERT_EQ(peer.wait_for("auth ", 30s), auth_seen("secret-key"));
  ASSERT_TRUE(eventually([&] { return feed.connected(); }));
  for (const char* body : {R"({"type":"ping"})", "second", "third"})
    ASSERT_TRUE(peer.run(stream_cmd(framed(std::strlen(body), body))));
  ASSERT_TRUE(eventually([&] { return feed.message_count() == 3; }));
  EXPECT_EQ(feed.messages(), (std::vector<std::string>{R"({"type":"ping"})", "second", "third"}));
  // Waiting for the next stream, the transport has said so after the last message.
  EXPECT_TRUE(eventually([&] { return feed.caught_up_with() == 3; }));
  EXPECT_TRUE(feed.connected());
}

// The key reaches the peer as a JSON string whose value is the key, byte for byte.
TEST(QuicFeed, SendsTheKeyAsAJsonStringInTheRequestLine) {
  QuicPeer peer;
  for (const AuthCase& c : auth_cases()) {
    SCOPED_TRACE(c.body);
    FeedUnderTest feed(peer.url(), c.key, test_options());
    auto seen = peer.wait_for("auth ", 30s);
    ASSERT_TRUE(seen);
    const std::string line = auth_line(c.body);
    EXPECT_EQ(*seen, "auth " + std::to_string(line.size()) + " " + base64(line));
    EXPECT_EQ(peer.wait_for("key ", 30s),
              "key " + std::to_string(c.key.size()) + " " + base64(c.key));
    ASSERT_TRUE(eventually([&] { return feed.connected(); }));
  }
}

TEST(QuicFeed, DropsBadStreamsAndKeepsTheConnection) {
  QuicPeer peer;
  FeedUnderTest feed(peer.url(), "k", test_options());
  ASSERT_TRUE(eventually([&] { return feed.connected(); }));
  const std::string largest(MAX_MESSAGE_BYTES, 'x');
  ASSERT_TRUE(peer.run(stream_cmd(framed(0, ""))));
  ASSERT_TRUE(peer.run(stream_cmd(framed(MAX_MESSAGE_BYTES, largest))));
  // Declared over the limit, so stopped unread after the length; together more than the
  // connection window, so the window must be given back for what was dropped. Each fits a
  // stream's first window: a server short of stream credit may announce a block at an offset
  // it has not sent yet (this peer's library does), and ngtcp2 then takes the reset that
  // answers our stop for a final size that shrank, and ends the connection.
  const std::string oversized = framed(MAX_MESSAGE_BYTES + 1, std::string(QUIC_STREAM_WINDOW * 3 / 4, 'x'));
  const auto streams = QUIC_CONNECTION_WINDOW / oversized.size() + 5;
  for (std::uint64_t i = 0; i < streams; ++i) peer.run(stream_cmd(oversized));
  ASSERT_TRUE(peer.run(stream_cmd(std::string("\0\0", 2))));    // length cut short
  ASSERT_TRUE(peer.run(stream_cmd(framed(10, "short"))));      // body cut short
  ASSERT_TRUE(peer.run(stream_cmd(framed(2, "\xc3\x28"))));    // not UTF-8
  ASSERT_TRUE(peer.run(stream_cmd(framed(4, "last") + "after the body")));
  ASSERT_TRUE(eventually([&] { return feed.message_count() == 3; }));
  auto got = feed.messages();
  EXPECT_EQ(got[0], "");
  EXPECT_EQ(got[1], largest);
  EXPECT_EQ(got[2], "last");
  EXPECT_TRUE(feed.connected());
  EXPECT_EQ(peer.count("conn "), 1u);  // still the first connection
}

TEST(QuicFeed, RetriesFailedAuthenticationAfterEachPause) {
  QuicPeer peer;
  peer.run("reply " + base64(R"({"status":"OK","error":"denied ok"})"));
  const auto pause = 300ms;
  FeedUnderTest feed(peer.url(), "k", test_options(pause));
  std::vector<double> attempts;  // the peer's clock at each connection
  for (int i = 1; i <= 3; ++i) {
    auto conn = peer.wait_for("conn " + std::to_string(i) + " ", 30s);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(peer.wait_for("auth ", 30s));
    attempts.push_back(peer_ms(*conn));
  }
  EXPECT_FALSE(feed.connected());
  for (std::size_t i = 1; i < attempts.size(); ++i)
    EXPECT_GE(attempts[i] - attempts[i - 1], 0.8 * double(pause.count()));  // pause ± 20 %
  peer.run("reply " + base64("\"ok\"\r"));
  ASSERT_TRUE(eventually([&] { return feed.connected(); }));
}

TEST(QuicFeed, ServerCloseClearsTheFlagAndReconnectsAfterThePause) {
  QuicPeer peer;
  const auto pause = 3s;
  FeedUnderTest feed(peer.url(), "k", test_options(pause));
  ASSERT_TRUE(eventually([&] { return feed.connected(); }));
  ASSERT_TRUE(peer.run("close"));
  auto closing = peer.wait_for("closing ", 5s);
  ASSERT_TRUE(closing);
  // Long before the pause is over, even on a busy machine.
  EXPECT_TRUE(eventually([&] { return !feed.connected(); }, 2500ms));
  auto reconnect = peer.wait_for("conn 2 ", 30s);
  ASSERT_TRUE(reconnect);
  EXPECT_GE(peer_ms(*reconnect) - peer_ms(*closing), 0.8 * double(pause.count()));
  ASSERT_TRUE(eventually([&] { return feed.connected(); }));
  ASSERT_TRUE(peer.run("msg 1 " + base64("again")));
  ASSERT_TRUE(eventually([&] { return feed.message_count() == 1; }));
}

// Attempts that must never reach the authentication step.
TEST(QuicFeed, NeverConnectsWithoutAnAcceptableServer) {
  struct Case {
    const char* name;
    std::vector<std::string> peer_args;
    bool other_ca;
    std::string cert = "server";
  };
  const Case cases[] = {
      {"certificate from an unknown CA", {}, true},
      {"server without our ALPN id", {"--alpn", "something-else"}, false},
      {"certificate meant for clients only", {}, false, "client_only"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuicPeer peer(c.peer_args, c.cert);
    auto options = test_options(200ms);
    if (c.other_ca) options.roots_pem = TestCerts::get().other_ca_pem;
    FeedUnderTest feed(peer.url(), "k", options);
    EXPECT_FALSE(peer.wait_for("auth ", 2s));
    EXPECT_FALSE(feed.connected());
  }
}

// A server that completes the handshake and never answers the request line.
TEST(QuicFeed, MuteAuthenticationIsGivenUpAndRetried) {
  QuicPeer peer;
  ASSERT_TRUE(peer.run("delay 1000000000"));
  auto options = test_options(300ms);
  options.handshake_timeout = 2s;
  FeedUnderTest feed(peer.url(), "k", options);
  std::vector<double> attempts;  // the peer's clock at each connection
  for (int i = 1; i <= 2; ++i) {
    auto conn = peer.wait_for("conn " + std::to_string(i) + " ", 30s);
    ASSERT_TRUE(conn);
    ASSERT_TRUE(peer.wait_for("auth ", 30s)) << "the request line went out";
    attempts.push_back(peer_ms(*conn));
  }
  const double gap = attempts[1] - attempts[0];
  EXPECT_GE(gap, 2000);
  EXPECT_LT(gap, 10000);
  EXPECT_FALSE(feed.connected());
}

// Each address is reached from a socket of its own family.
TEST(QuicFeed, ReachesAnIpv6Server) {
  QuicPeer peer({"--host", "::1"});
  FeedUnderTest feed("quic://[::1]:" + std::to_string(peer.port()), "k", test_options());
  ASSERT_TRUE(peer.wait_for("auth ", 30s));
  EXPECT_TRUE(eventually([&] { return feed.connected(); }));
}

// One attempt on its own, run to its end.
Error attempt_once(const std::string& url, const FeedOptions& options) {
  return feed_test::attempt_once(quic_attempt(url, "k", options));
}

TEST(QuicFeed, ARefusedKeyIsToldApartFromASilentServer) {
  QuicPeer peer;
  peer.run("reply " + base64(R"({"status":"OK","error":"denied ok"})"));
  const Error refused = attempt_once(peer.url(), test_options());
  EXPECT_EQ(failure_name(refused.kind), "key_refused") << refused.message;
  EXPECT_EQ(refused.message, R"({"status":"OK","error":"denied ok"})") << "the reply, for the screen";
  peer.run("reply " + base64(R"({"status":"error","message":"unknown key\u0007 k"})"));
  const Error said = attempt_once(peer.url(), test_options());
  EXPECT_EQ(said.message, "unknown key  k") << "the server's message, without its controls";

  // A UDP port that takes packets and never answers: the handshake's bound runs out.
  boost::asio::io_context io;
  boost::asio::ip::udp::socket mute(io, {boost::asio::ip::make_address("127.0.0.1"), 0});
  auto options = test_options();
  options.handshake_timeout = 1s;
  const Error silent =
      attempt_once("quic://127.0.0.1:" + std::to_string(mute.local_endpoint().port()), options);
  EXPECT_EQ(failure_name(silent.kind), "timeout") << silent.message;

  // A port where nobody listens answers with an ICMP port unreachable: over at once.
  const auto start = std::chrono::steady_clock::now();
  const Error closed = attempt_once("quic://127.0.0.1:9", test_options());
  EXPECT_EQ(failure_name(closed.kind), "connection_refused") << closed.message;
  EXPECT_LT(std::chrono::steady_clock::now() - start, 5s) << "not the handshake's bound";
}

TEST(QuicFeed, VerifiesADnsNameAgainstTheCertificate) {
  QuicPeer peer;
  FeedUnderTest feed("quic://localhost:" + std::to_string(peer.port()), "k", test_options());
  ASSERT_TRUE(peer.wait_for("auth ", 30s));
  EXPECT_TRUE(eventually([&] { return feed.connected(); }));
}

// One stream left unfinished, then a flood of streams behind it, small or as large as the
// connection window lets through: the server may open only as many streams as wait unread,
// memory stays flat, and the stuck connection ends after the stall bound.
TEST(QuicFeedLong, StalledStreamUnderAFloodIsBoundedAndEndsTheConnection) {
  struct Case {
    const char* name;
    std::size_t body_bytes;
    std::size_t growth_limit_kib;
  } cases[] = {
      {"small messages", 16, 2048},
      // The connection window bounds what waits unread; a stream's buffer grows by
      // doubling, so it may hold up to twice its bytes. Without that bound, the 64 streams
      // the flood opens here would bring 64 MB.
      {"large messages", 1000000, 2 * QUIC_CONNECTION_WINDOW / 1024},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QuicPeer peer;
    auto options = test_options(300ms);
    options.stall_timeout = 3s;
    FeedUnderTest feed(peer.url(), "k", options);
    ASSERT_TRUE(eventually([&] { return feed.connected(); }));
    ASSERT_TRUE(peer.run("stall " + base64(framed(100, "a part of the body"))));
    const auto before = resident_kib();
    const auto start = std::chrono::steady_clock::now();
    peer.send("flood " + base64(std::string(c.body_bytes, 'x')));
    std::size_t peak = before;
    ASSERT_TRUE(eventually([&] {
      peak = std::max(peak, resident_kib());
      return !feed.connected();
    }, 30s));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    auto flooded = peer.wait_for("flooded ", 30s);
    ASSERT_TRUE(flooded);
    const std::size_t opened = std::stoul(flooded->substr(flooded->rfind(' ') + 1));
    std::printf("%s: %zu streams opened behind the stalled one, resident memory %zu -> %zu KiB, "
                "ended after %.1f s\n", c.name, opened, before, peak, took);
    EXPECT_LE(opened, 99u);  // 100 streams of credit, one of them the stalled stream
    EXPECT_LT(peak, before + c.growth_limit_kib);
    EXPECT_GE(took, 2.5);
    EXPECT_LT(took, 15.0);
    EXPECT_EQ(feed.message_count(), 0u);  // nothing overtakes the stalled stream
    EXPECT_TRUE(peer.wait_for("conn 2 ", 30s));
  }
}

// One connection carries many streams: credit comes back and memory stays flat.
// (The benchmark runs 100,000.)
TEST(QuicFeedLong, ManyStreamsInFlatMemory) {
  QuicPeer peer;
  FeedUnderTest feed(peer.url(), "k", test_options(), FeedUnderTest::Mode::count);
  ASSERT_TRUE(eventually([&] { return feed.connected(); }));
  const std::string body = R"({"type":"update","symbols":[{"sym":"ABC","last":1.5,"vol":10,)"
                           R"("hod":1.6,"hodc":1,"dvol":15.0,"tc":2,"vpm":3}]})";
  ASSERT_TRUE(peer.run("msg 5000 " + base64(body), 600s));
  ASSERT_TRUE(eventually([&] { return feed.message_count() == 5000; }));
  auto warm = resident_kib();
  ASSERT_TRUE(peer.run("msg 25000 " + base64(body), 1200s));
  ASSERT_TRUE(eventually([&] { return feed.message_count() == 30000; }, 60s));
  auto after = resident_kib();
  std::printf("resident memory: %zu KiB after 5,000 streams, %zu KiB after 30,000\n", warm, after);
  // A leak of even 100 bytes per stream would add 2.4 MiB.
  EXPECT_LT(after, warm + 1024);
  EXPECT_TRUE(feed.connected());
  EXPECT_EQ(peer.count("conn "), 1u);
}

}  // namespace
}  // namespace tickvane::feed
