// The QUIC endpoint URL over arbitrary text. No lookup is made: a name comes back as
// written, without an address, and only address literals carry one.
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
using namespace tickvane::feed;

using tickvane::fuzz::check;

bool is_ip_literal(const std::string& text) {
  unsigned char buf[sizeof(in6_addr)];
  return text.find('\0') == std::string::npos &&
         (inet_pton(AF_INET, text.c_str(), buf) == 1 || inet_pton(AF_INET6, text.c_str(), buf) == 1);
}

// The host text of a literal is the canonical text of the address it gave, zone aside.
void check_canonical_host(const QuicEndpoint& ep) {
  const auto& a = *ep.address;
  const std::string text =
      a.is_v4() ? a.to_v4().to_string() : boost::asio::ip::address_v6(a.to_v6().to_bytes()).to_string();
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
  const auto result = parse_quic_url(url);
  if (!result) {
    check(starts_with_any(result.error().message,
                          {"QUIC URL must start with quic://", "QUIC URL must include port: ",
                           "Invalid port '"}),
          "unknown error message");
    return 0;
  }
  check(url.starts_with("quic://"), "accepted without the scheme");
  const auto& ep = *result;

  // The port is whatever follows the last colon, an optional "+" aside.
  std::string_view port_text = url.substr(url.rfind(':') + 1);
  if (port_text.starts_with('+')) port_text.remove_prefix(1);
  check(std::to_string(ep.port) == std::string(port_text).erase(0, std::min(
            port_text.find_first_not_of('0'), port_text.size() - 1)),
        "port differs from the URL's");

  const std::string_view authority = url.substr(7);
  const std::string written(authority.substr(0, authority.rfind(':')));
  if (!ep.address) {
    check(ep.host == written, "host text of a name is not as written");
    check(!is_ip_literal(written), "an address literal was left for the resolver");
    return 0;
  }
  // The host as written is an address: bare, or bracketed with a zone.
  std::string bare = written;
  if (bare.size() >= 2 && bare.starts_with('[') && bare.ends_with(']')) {
    bare = bare.substr(1, bare.size() - 2);
    bare = bare.substr(0, bare.find('%'));
  }
  check(is_ip_literal(bare), "taken as an address without being one");
  if (ep.host != written) check_canonical_host(ep);
  return 0;
}
