// The QUIC feed task against a real QUIC server on loopback.
#include <gtest/gtest.h>

#include "feed/quic_client.hpp"
#include "quic_test_peer.hpp"

namespace tickvane {
namespace {
using namespace testing_quic;

FeedOptions test_options(std::chrono::milliseconds pause = 300ms) {
  FeedOptions o;
  o.roots_pem = TestCerts::get().ca_pem;
  o.reconnect_pause = pause;
  o.handshake_timeout = 10s;
  return o;
}

std::string auth_seen(std::string_view key) {
  return "auth " + base64("{\"action\":\"auth\",\"api_key\":\"" + std::string(key) + "\"}\n");
}

TEST(QuicFeed, AuthenticatesThenHandsOnEachMessage) {
  QuicPeer peer;
  FeedUnderTest feed(peer.url(), "secret-key", test_options());
  ASSERT_EQ(peer.wait_for("auth ", 30s), auth_seen("secret-key"));
  ASSERT_TRUE(eventually([&] { return feed.connected(); }));
  ASSERT_TRUE(peer.run("msg 1 " + base64(R"({"type":"ping"})")));
  ASSERT_TRUE(eventually([&] { return feed.message_count() == 1; }));
  EXPECT_EQ(feed.messages()[0], R"({"type":"ping"})");
  EXPECT_TRUE(feed.connected());
}

}  // namespace
}  // namespace tickvane
