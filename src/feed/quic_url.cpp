#include "feed/quic_url.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>

#include <charconv>
#include <cstring>
#include <memory>
#include <optional>

namespace tickvane {
namespace {

constexpr std::string_view kScheme = "quic://";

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
  if (text.empty()) return Error("empty port");
  if (!all_digits(digits)) return Error("invalid digit");
  unsigned long value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size() || value > 65535)
    return Error("number too large for a port (above 65535)");
  return static_cast<std::uint16_t>(value);
}

QuicEndpoint v4_endpoint(const in_addr& addr, std::uint16_t port) {
  QuicEndpoint ep;
  auto* sa = reinterpret_cast<sockaddr_in*>(&ep.address);
  sa->sin_family = AF_INET;
  sa->sin_addr = addr;
  sa->sin_port = htons(port);
  ep.address_len = sizeof(sockaddr_in);
  return ep;
}

QuicEndpoint v6_endpoint(const in6_addr& addr, std::uint16_t port, std::uint32_t scope) {
  QuicEndpoint ep;
  auto* sa = reinterpret_cast<sockaddr_in6*>(&ep.address);
  sa->sin6_family = AF_INET6;
  sa->sin6_addr = addr;
  sa->sin6_port = htons(port);
  sa->sin6_scope_id = scope;
  ep.address_len = sizeof(sockaddr_in6);
  return ep;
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
    auto ep = v4_endpoint(*a, *port);
    ep.host = address_text(AF_INET, &*a);
    return ep;
  }
  if (host.size() < 2 || host.front() != '[' || host.back() != ']') return std::nullopt;
  host = host.substr(1, host.size() - 2);
  std::uint32_t scope = 0;
  if (auto pct = host.find('%'); pct != std::string_view::npos) {
    auto zone = host.substr(pct + 1);
    auto [end, ec] = std::from_chars(zone.data(), zone.data() + zone.size(), scope);
    if (!all_digits(zone) || ec != std::errc() || end != zone.data() + zone.size())
      return std::nullopt;
    host = host.substr(0, pct);
  }
  auto a = ipv6(std::string(host));
  if (!a) return std::nullopt;
  auto ep = v6_endpoint(*a, *port, scope);
  ep.host = address_text(AF_INET6, &*a);
  return ep;
}

Result<QuicEndpoint> resolve(const std::string& host, std::uint16_t port, HostLookup lookup) {
  if (auto a = ipv4(host)) return v4_endpoint(*a, port);
  if (auto a = ipv6(host)) return v6_endpoint(*a, port, 0);
  if (has_nul(host))
    return Error("DNS resolution failed for '" + host + "': name contains a NUL byte");
  auto ep = lookup(host);
  if (!ep) return ep;
  if (ep->address.ss_family == AF_INET)
    reinterpret_cast<sockaddr_in*>(&ep->address)->sin_port = htons(port);
  else if (ep->address.ss_family == AF_INET6)
    reinterpret_cast<sockaddr_in6*>(&ep->address)->sin6_port = htons(port);
  return ep;
}

}  // namespace

Result<QuicEndpoint> system_lookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  int rc = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rc != 0) {
    return Error("DNS resolution failed for '" + host +
                 "': " + (rc == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(rc)));
  }
  std::unique_ptr<addrinfo, decltype(&freeaddrinfo)> hold(found, freeaddrinfo);
  if (found == nullptr) return Error("No addresses found for '" + host + "'");
  QuicEndpoint ep;
  std::memcpy(&ep.address, found->ai_addr, found->ai_addrlen);
  ep.address_len = found->ai_addrlen;
  return ep;
}

Result<QuicEndpoint> parse_quic_url(std::string_view url, HostLookup lookup) {
  if (!url.starts_with(kScheme)) return Error("QUIC URL must start with quic://");
  auto authority = url.substr(kScheme.size());
  if (auto literal = socket_address_literal(authority)) return std::move(*literal);

  auto colon = authority.rfind(':');
  if (colon == std::string_view::npos)
    return Error("QUIC URL must include port: " + std::string(authority));
  std::string host(authority.substr(0, colon));
  auto port_text = authority.substr(colon + 1);
  auto port = parse_port(port_text, true);
  if (!port)
    return Error("Invalid port '" + std::string(port_text) + "': " + port.error().message);

  auto ep = resolve(host, *port, lookup);
  if (ep) ep->host = std::move(host);
  return ep;
}

}  // namespace tickvane
