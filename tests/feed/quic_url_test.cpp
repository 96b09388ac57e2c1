#include "feed/quic_url.hpp"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

namespace tickvane {
namespace {

struct Accepted {
  const char* url;
  const char* host;       // the host text handed back
  const char* address;    // the address, as inet_ntop writes it
  int family;
  std::uint16_t port;
  std::uint32_t scope = 0;
};

std::string ntop(const QuicEndpoint& ep, std::uint16_t& port, std::uint32_t& scope) {
  char buf[INET6_ADDRSTRLEN] = {};
  if (ep.address.ss_family == AF_INET) {
    auto* sa = reinterpret_cast<const sockaddr_in*>(&ep.address);
    port = ntohs(sa->sin_port);
    inet_ntop(AF_INET, &sa->sin_addr, buf, sizeof buf);
  } else {
    auto* sa = reinterpret_cast<const sockaddr_in6*>(&ep.address);
    port = ntohs(sa->sin6_port);
    scope = sa->sin6_scope_id;
    inet_ntop(AF_INET6, &sa->sin6_addr, buf, sizeof buf);
  }
  return buf;
}

TEST(ParseQuicUrl, AcceptsLiteralsAndNames) {
  const Accepted cases[] = {
      {"quic://127.0.0.1:4433", "127.0.0.1", "127.0.0.1", AF_INET, 4433},
      {"quic://10.1.2.3:0", "10.1.2.3", "10.1.2.3", AF_INET, 0},
      {"quic://10.1.2.3:65535", "10.1.2.3", "10.1.2.3", AF_INET, 65535},
      {"quic://10.1.2.3:+80", "10.1.2.3", "10.1.2.3", AF_INET, 80},
      {"quic://10.1.2.3:0080", "10.1.2.3", "10.1.2.3", AF_INET, 80},
      {"quic://[::1]:4433", "::1", "::1", AF_INET6, 4433},
      {"quic://[2001:0db8:0000:0000:0000:0000:0000:0001]:443", "2001:db8::1", "2001:db8::1",
       AF_INET6, 443},
      {"quic://[fe80::1%7]:4433", "fe80::1", "fe80::1", AF_INET6, 4433, 7},
      // Unbracketed: split at the last colon, taken as an address, host text kept as written.
      {"quic://::1:4433", "::1", "::1", AF_INET6, 4433},
      {"quic://0:0:0:0:0:0:0:1:9", "0:0:0:0:0:0:0:1", "::1", AF_INET6, 9},
      {"quic://localhost:4433", "localhost", nullptr, 0, 4433},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto r = parse_quic_url(c.url);
    ASSERT_TRUE(r.ok()) << r.error().message;
    EXPECT_EQ(r->host, c.host);
    std::uint16_t port = 0;
    std::uint32_t scope = 0;
    auto addr = ntop(*r, port, scope);
    EXPECT_EQ(port, c.port);
    if (c.address == nullptr) {  // a name: whatever the resolver gave first, loopback here
      EXPECT_TRUE(addr == "127.0.0.1" || addr == "::1") << addr;
      continue;
    }
    EXPECT_EQ(r->address.ss_family, c.family);
    EXPECT_EQ(addr, c.address);
    EXPECT_EQ(scope, c.scope);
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
// for the whole host, and such a host never reaches the resolver either.
TEST(ParseQuicUrl, NulInsideAnAddressIsNoAddress) {
  using namespace std::string_literals;
  const std::pair<std::string, std::string> cases[] = {
      {"quic://[::\0\0001]:4433"s, "DNS resolution failed for '[::\0\0001]': "s},
      {"quic://1.2.3.4\0x:80"s, "DNS resolution failed for '1.2.3.4\0x': "s},
      {"quic://::1\0:80"s, "DNS resolution failed for '::1\0': "s},
  };
  for (const auto& [url, prefix] : cases) {
    auto r = parse_quic_url(url);
    ASSERT_FALSE(r.ok()) << r->host;
    EXPECT_EQ(r.error().message.substr(0, prefix.size()), prefix);
  }
}

TEST(ParseQuicUrl, ResolverFailuresNameTheHost) {
  // ".invalid" never resolves (RFC 6761); the empty host goes to the resolver like any name.
  for (const char* url : {"quic://no-such-host.invalid:4433", "quic://:4433"}) {
    SCOPED_TRACE(url);
    auto r = parse_quic_url(url);
    ASSERT_FALSE(r.ok());
    std::string host = std::string(url).substr(7, std::string(url).rfind(':') - 7);
    std::string prefix = "DNS resolution failed for '" + host + "': ";
    EXPECT_EQ(r.error().message.substr(0, prefix.size()), prefix);
    EXPECT_GT(r.error().message.size(), prefix.size());
  }
}

}  // namespace
}  // namespace tickvane
