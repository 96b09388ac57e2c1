#include "feed/ws_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tickvane {
namespace {

TEST(WsUrl, SplitsHostPortAndTarget) {
  struct Case {
    std::string url;
    WsEndpoint want;
  } cases[] = {
      {"ws://feed.example.com/api/ws/scanner",
       {false, "feed.example.com", "80", "feed.example.com", "/api/ws/scanner"}},
      {"wss://feed.example.com/api/ws/scanner?api_key=k",
       {true, "feed.example.com", "443", "feed.example.com", "/api/ws/scanner?api_key=k"}},
      {"wss://feed.example.com:4433/s?a=1&api_key=",
       {true, "feed.example.com", "4433", "feed.example.com:4433", "/s?a=1&api_key="}},
      {"WS://Feed.Example.com", {false, "Feed.Example.com", "80", "Feed.Example.com", "/"}},
      {"ws://127.0.0.1:9000?k=v", {false, "127.0.0.1", "9000", "127.0.0.1:9000", "/?k=v"}},
      {"ws://[::1]:9000/x", {false, "::1", "9000", "[::1]:9000", "/x"}},
      {"ws://host:/x", {false, "host", "80", "host", "/x"}},
      {"ws://user:pw@host/x#frag", {false, "host", "80", "host", "/x"}},
      {"ws://exa%6Dple.com/", {false, "example.com", "80", "exa%6Dple.com", "/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = parse_ws_url(c.url);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(WsUrl, RejectsOtherSchemesMissingHostsAndBadPorts) {
  for (const char* url : {"http://host/", "https://host/", "wss:/path", "ws:///path", "ws://:80/",
                          "host:80", "", "ws://host:65536/", "ws://host:0/", "ws://ho st/"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(parse_ws_url(url).ok());
  }
}

TEST(FeedUrl, ApiKeyIsAppendedUnchanged) {
  struct Case { const char* url; std::optional<std::string> key; const char* want; };
  const Case cases[] = {
      {"wss://h/api", std::nullopt, "wss://h/api"},
      {"wss://h/api", "k1", "wss://h/api?api_key=k1"},
      {"wss://h/api?x=1", "k1", "wss://h/api?x=1&api_key=k1"},
      {"wss://h/api", "", "wss://h/api?api_key="},
      {"ws://h/?", "a&b=c d\xC3\xA9", "ws://h/?&api_key=a&b=c d\xC3\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(compose_feed_url(c.url, c.key), c.want) << c.url;
}

}  // namespace
}  // namespace tickvane
