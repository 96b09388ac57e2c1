#include "feed/quic_url.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>
#include <optional>

namespace tickvane::feed {
namespace {

constexpr std::string_view SCHEME = "quic://";

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Digits only, 0..65535; leading zeros allowed. The reason text on failure.
Result<std::uint16_t> parse_port(std::string_view text, bool allow_plus) {
  std::string_view digits = text;
  if (allow_plus && !digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  // Tests text, not digits, so a lone "+" is reported as an invalid digit rather than an empty
  // port.
  if (text.empty()) return Error("empty port");
  if (!all_digits(digits)) return Error("invalid digit");
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Both range tests are needed: from_chars reports only what overflows unsigned long, while 70000
  // fits there and is caught by the comparison. "00443" gives 443.
  if (ec != std::errc() || end != digits.data() + digits.size() || value > 65535)
    return Error("number too large for a port (above 65535)");
  return static_cast<std::uint16_t>(value);
}

boost::asio::ip::address v4_address(const in_addr& addr) {
  boost::asio::ip::address_v4::bytes_type bytes;
  // in_addr and bytes_type both hold network byte order, so the bytes are copied without swapping.
  std::memcpy(bytes.data(), &addr, bytes.size());
  return boost::asio::ip::address_v4(bytes);
}

boost::asio::ip::address v6_address(const in6_addr& addr, std::uint32_t scope) {
  boost::asio::ip::address_v6::bytes_type bytes;
  std::memcpy(bytes.data(), &addr, bytes.size());
  return boost::asio::ip::address_v6(bytes, scope);
}

// inet_pton reads only up to a NUL byte: text with one inside is never an address.
bool has_nul(const std::string& text) { return text.find('\0') != std::string::npos; }

std::optional<in_addr> ipv4(const std::string& text) {
  in_addr a{};
  if (has_nul(text) || inet_pton(AF_INET, text.c_str(), &a) != 1) return std::nullopt;
  return a;
}

std::optional<in6_addr> ipv6(const std::string& text) {
  in6_addr a{};
  if (has_nul(text) || inet_pton(AF_INET6, text.c_str(), &a) != 1) return std::nullopt;
  return a;
}

std::string address_text(int family, const void* addr) {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(family, addr, buf, sizeof buf);
  return buf;
}

// "a.b.c.d:port" or "[v6%zone]:port" as a whole; the host text is the canonical address.
std::optional<QuicEndpoint> socket_address_literal(std::string_view authority) {
  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  auto host = authority.substr(0, colon);
  auto port_text = authority.substr(colon + 1);
  if (!all_digits(port_text)) return std::nullopt;
  auto port = parse_port(port_text, false);
  if (!port) return std::nullopt;

  if (auto a = ipv4(std::string(host))) {
    return QuicEndpoint{address_text(AF_INET, &*a), *port, v4_address(*a)};
  }
  // The size test goes first because front() and back() need a non-empty view.
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return std::nullopt;
  host = host.substr(1, host.size() - 2);
  std::uint32_t scope = 0;
  if (auto pct = host.find('%'); pct != std::string_view::npos) {
    auto zone = host.substr(pct + 1);
    auto [end, ec] = std::from_chars(zone.data(), zone.data() + zone.size(), scope);
    // Only a numeric zone that fits 32 bits counts: "%3" gives scope 3, "%eth0" makes this no
    // literal.
    if (!all_digits(zone) || ec != std::errc() || end != zone.data() + zone.size())
      return std::nullopt;
    host = host.substr(0, pct);
  }
  auto a = ipv6(std::string(host));
  if (!a) return std::nullopt;
  // The host text loses brackets and zone; the scope lives on only in the address.
  return QuicEndpoint{address_text(AF_INET6, &*a), *port, v6_address(*a, scope)};
}

// A host text that is itself an address needs no lookup.
QuicEndpoint host_endpoint(std::string host, std::uint16_t port) {
  QuicEndpoint ep{std::move(host), port, std::nullopt};
  if (auto a = ipv4(ep.host)) {
    ep.address = v4_address(*a);
  } else if (auto a = ipv6(ep.host)) {
    ep.address = v6_address(*a, 0);
  }
  return ep;
}

}  // namespace

Result<QuicEndpoint> parse_quic_url(std::string_view url) {
  if (!url.starts_with(SCHEME)) return Error("QUIC URL must start with quic://");
  auto authority = url.substr(SCHEME.size());
  if (auto literal = socket_address_literal(authority)) return std::move(*literal);

  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos)
    return Error("QUIC URL must include port: " + std::string(authority));
  std::string host(authority.substr(0, colon));
  auto port_text = authority.substr(colon + 1);
  // The last colon ends the host, so "::1:443" without brackets gives host "::1" and port 443.
  auto port = parse_port(port_text, true);
  if (!port)
    return Error("Invalid port '" + std::string(port_text) + "': " + port.error().message);

  return host_endpoint(std::move(host), *port);
}

}  // namespace tickvane::feed
