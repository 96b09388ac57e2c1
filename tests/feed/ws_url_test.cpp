/*
 * Checks, from tables of cases, how a feed URL is taken apart and how the key is put into it.
 * parse_ws_url answers with a value or an error, so an accepted URL is compared whole with the
 * endpoint expected, while a refused one need only not be ok. The string from compose_feed_url
 * goes back through parse_ws_url in the last test, which holds the two to one view of what may
 * stand in a query.
 */
#include "feed/ws_url.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace tickvane::feed {
namespace {

TEST(WsUrl, SplitsHostPortAndTarget) {
  // The fields of want are, in order: whether the scheme is wss, the host decoded and without
  // brackets, the port in plain decimal, the host and any port as the URL spells them, and the
  // path with its query. So h:0080 gives port 80 but keeps h:0080 in the fourth field.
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
      {"ws://h:1/", {false, "h", "1", "h:1", "/"}},
      {"ws://h:65535/", {false, "h", "65535", "h:65535", "/"}},
      {"ws://h:0080/", {false, "h", "80", "h:0080", "/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto got = parse_ws_url(c.url);
    ASSERT_TRUE(got.ok()) << got.error().message;
    EXPECT_EQ(*got, c.want);
  }
}

TEST(WsUrl, RejectsOtherSchemesMissingHostsAndBadPorts) {
  // 65617 is 65536 + 81 and the last number is 2^64 + 80, so a range check made after narrowing to
  // 16 bits would see ports 81 and 80.
  for (const char* url : {"http://host/", "https://host/", "wss:/path", "ws:///path", "ws://:80/",
                          "host:80", "", "ws://host:65536/", "ws://host:0/", "ws://ho st/",
                          // Numbers the URL parser's own 16 bits would wrap to a valid port.
                          "ws://host:99999/", "ws://host:65617/", "ws://host:4294967377/",
                          "ws://host:18446744073709551696/"}) {
    SCOPED_TRACE(url);
    EXPECT_FALSE(parse_ws_url(url).ok());
  }
}

TEST(FeedUrl, AppendsTheKeyAfterTheRightSeparator) {
  // No key and an empty key differ: the first leaves the URL alone, the second still adds api_key=
  // with nothing after it.
  struct Case { const char* url; std::optional<std::string> key; const char* want; };
  const Case cases[] = {
      {"wss://h/api", std::nullopt, "wss://h/api"},
      {"wss://h/api", "k1", "wss://h/api?api_key=k1"},
      {"wss://h/api?x=1", "k1", "wss://h/api?x=1&api_key=k1"},
      {"wss://h/api", "", "wss://h/api?api_key="},
      {"ws://h/?", "k", "ws://h/?&api_key=k"},
  };
  for (const auto& c : cases) EXPECT_EQ(compose_feed_url(c.url, c.key), c.want) << c.url;
}

// Only what may not stand in a query is encoded; the URL parser then takes every result.
TEST(FeedUrl, PercentEncodesOnlyWhatCannotStandInAQuery) {
  struct Case { std::string key, sent; };
  const Case cases[] = {
      {"Abc-123._~", "Abc-123._~"},
      {"a&b=c", "a&b=c"},
      {"!$'()*+,;:@/?", "!$'()*+,;:@/?"},
      {"two words", "two%20words"},
      {"100%", "100%25"},
      {"%41", "%2541"},
      {"a#b", "a%23b"},
      {"a|b", "a%7Cb"},
      {"\"<>\\^`{}[]", "%22%3C%3E%5C%5E%60%7B%7D%5B%5D"},
      {"ключ", "%D0%BA%D0%BB%D1%8E%D1%87"},
      {std::string("\x01\t\x7f", 3), "%01%09%7F"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    const auto url = compose_feed_url("wss://h/api", c.key);
    EXPECT_EQ(url, "wss://h/api?api_key=" + c.sent);
    // The target must carry the escapes through unchanged: neither decoded nor encoded twice.
    auto parsed = parse_ws_url(url);
    ASSERT_TRUE(parsed.ok()) << parsed.error().message;
    EXPECT_EQ(parsed->target, "/api?api_key=" + c.sent);
  }
}

}  // namespace
}  // namespace tickvane::feed
