// The QUIC endpoint URL over arbitrary text. The resolver is never asked: a stand-in
// answers every lookup with one fixed address and checks that only names reach it.
#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "feed/quic_url.hpp"

#include "fuzz_check.hpp"

namespace {
using namespace tickvane;

using tickvane::fuzz::check;

bool is_ip_literal(const std::string& text) {
  unsigned char buf[sizeof(in6_addr)];
  return inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1;
}

std::string looked_up;
bool lookup_called = false;

Result<QuicEndpoint> fixed_lookup(const std::string& host) {
  check(!is_ip_literal(host), "an address literal was sent to the resolver");
  check(host.find('\0') == std::string::npos, "a name with a NUL byte was sent to the resolver");
  lookup_called = true;
  looked_up = host;
  QuicEndpoint ep;
  auto* sa = reinterpret_cast<sockaddr_in*>(&ep.address);
  sa->sin_family = AF_INET;
  sa->sin_addr.s_addr = htonl(0xC0000207);  // 192.0.2.7
  ep.address_len = sizeof(sockaddr_in);
  return ep;
}

std::uint16_t port_of(const QuicEndpoint& ep) {
  if (ep.address.ss_family == AF_INET)
    return ntohs(reinterpret_cast<const sockaddr_in*>(&ep.address)->sin_port);
  return ntohs(reinterpret_cast<const sockaddr_in6*>(&ep.address)->sin6_port);
}

// The host text of a literal is the canonical text of the address it gave.
void check_canonical_host(const QuicEndpoint& ep) {
  char text[INET6_ADDRSTRLEN] = {};
  if (ep.address.ss_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(&ep.address)->sin_addr, text, sizeof text);
  } else {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6*>(&ep.address)->sin6_addr, text,
              sizeof text);
  }
  check(ep.host == text, "host text of a literal is not its canonical address");
}

bool starts_with_any(const std::string& s, std::initializer_list<std::string_view> prefixes) {
  for (auto p : prefixes)
    if (s.starts_with(p)) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  lookup_called = false;
  const auto result = parse_quic_url(url, fixed_lookup);
  if (!result) {
    check(starts_with_any(result.error().message,
                          {"QUIC URL must start with quic://", "QUIC URL must include port: ",
                           "Invalid port '", "DNS resolution failed for '"}),
          "unknown error message");
    check(!lookup_called, "a lookup that succeeded ended in an error");
    return 0;
  }
  check(url.starts_with("quic://"), "accepted without the scheme");
  const auto& ep = *result;
  const bool v4 = ep.address.ss_family == AF_INET && ep.address_len == sizeof(sockaddr_in);
  const bool v6 = ep.address.ss_family == AF_INET6 && ep.address_len == sizeof(sockaddr_in6);
  check(v4 || v6, "address family and length disagree");

  // The port is whatever follows the last colon, an optional "+" aside.
  std::string_view port_text = url.substr(url.rfind(':') + 1);
  if (port_text.starts_with('+')) port_text.remove_prefix(1);
  check(std::to_string(port_of(ep)) == std::string(port_text).erase(0, std::min(
            port_text.find_first_not_of('0'), port_text.size() - 1)),
        "port differs from the URL's");

  const std::string_view authority = url.substr(7);
  const std::string written(authority.substr(0, authority.rfind(':')));
  if (lookup_called) {
    check(ep.host == looked_up && ep.host == written, "host text of a name is not as written");
    return 0;
  }
  // Without a lookup the host as written is an address: bare, or bracketed with a zone.
  std::string bare = written;
  if (bare.size() >= 2 && bare.starts_with('[') && bare.ends_with(']')) {
    bare = bare.substr(1, bare.size() - 2);
    bare = bare.substr(0, bare.find('%'));
  }
  check(is_ip_literal(bare) && bare.find('\0') == std::string::npos,
        "taken as an address without being one");
  if (ep.host != written) check_canonical_host(ep);
  return 0;
}
