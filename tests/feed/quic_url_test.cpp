#include "feed/quic_url.hpp"

#include <gtest/gtest.h>

namespace tickvane::feed {
namespace {

struct Accepted {
  const char* url;
  const char* host;     // the host text handed back
  const char* address;  // the address as asio writes it (zone after "%"); nullptr for a name
  std::uint16_t port;
};

TEST(ParseQuicUrl, AcceptsLiteralsAndNames) {
  const Accepted cases[] = {
      {"quic://127.0.0.1:4433", "127.0.0.1", "127.0.0.1", 4433},
      {"quic://10.1.2.3:0", "10.1.2.3", "10.1.2.3", 0},
      {"quic://10.1.2.3:65535", "10.1.2.3", "10.1.2.3", 65535},
      {"quic://10.1.2.3:+80", "10.1.2.3", "10.1.2.3", 80},
      {"quic://10.1.2.3:0080", "10.1.2.3", "10.1.2.3", 80},
      {"quic://[::1]:4433", "::1", "::1", 4433},
      {"quic://[2001:0db8:0000:0000:0000:0000:0000:0001]:443", "2001:db8::1", "2001:db8::1", 443},
      {"quic://[fe80::1%7]:4433", "fe80::1", "fe80::1%7", 4433},
      // Unbracketed: split at the last colon, taken as an address, host text kept as written.
      {"quic://::1:4433", "::1", "::1", 4433},
      {"quic://0:0:0:0:0:0:0:1:9", "0:0:0:0:0:0:0:1", "::1", 9},
      // Names are left to each connection attempt, which resolves them to all their addresses.
      {"quic://localhost:4433", "localhost", nullptr, 4433},
      {"quic://no-such-host.invalid:1", "no-such-host.invalid", nullptr, 1},
      {"quic://:4433", "", nullptr, 4433},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = parse_quic_url(c.url);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->host, c.host);
    EXPECT_EQ(r->port, c.port);
    if (c.address == nullptr) {
      EXPECT_FALSE(r->address) << r->address->to_string();
    } else {
      ASSERT_TRUE(r->address);
      EXPECT_EQ(r->address->to_string(), c.address);
    }
  }
}

TEST(ParseQuicUrl, RejectsWithExactMessages) {
  const std::pair<const char*, const char*> cases[] = {
      {"QUIC://127.0.0.1:4433", "QUIC URL must start with quic://"},
      {"https://127.0.0.1:4433", "QUIC URL must start with quic://"},
      {" quic://127.0.0.1:4433", "QUIC URL must start with quic://"},
      {"", "QUIC URL must start with quic://"},
      {"quic://example.org", "QUIC URL must include port: example.org"},
      {"quic://", "QUIC URL must include port: "},
      {"quic://127.0.0.1:", "Invalid port '': empty port"},
      {"quic://127.0.0.1:+", "Invalid port '+': invalid digit"},
      {"quic://127.0.0.1:-1", "Invalid port '-1': invalid digit"},
      {"quic://127.0.0.1:4433/feed", "Invalid port '4433/feed': invalid digit"},
      {"quic://127.0.0.1:4433?x=1", "Invalid port '4433?x=1': invalid digit"},
      {"quic://127.0.0.1:65536", "Invalid port '65536': number too large for a port (above 65535)"},
      {"quic://127.0.0.1:99999999999999999999999",
       "Invalid port '99999999999999999999999': number too large for a port (above 65535)"},
      {"quic://[::1]", "Invalid port '1]': invalid digit"},
      {"quic://[::1]:44 33", "Invalid port '44 33': invalid digit"},
  };
  for (const auto& [url, message] : cases) {
    SCOPED_TRACE(url);
    auto r = parse_quic_url(url);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, message);
  }
}

// A NUL byte ends the text inet_pton reads: the address before it must not be taken
// for the whole host. Such a host is a name (which the resolver then refuses).
TEST(ParseQuicUrl, NulInsideAnAddressIsNoAddress) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"quic://[::\0\0001]:4433"s, "[::\0\0001]"s},
      {"quic://1.2.3.4\0x:80"s, "1.2.3.4\0x"s},
      {"quic://::1\0:80"s, "::1\0"s},
  };
  for (const auto& [url, host] : cases) {
    auto r = parse_quic_url(url);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->host, host);
    EXPECT_FALSE(r->address);
  }
}

}  // namespace
}  // namespace tickvane::feed
