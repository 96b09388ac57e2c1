#pragma once
// The QUIC endpoint setting: "quic://" host ":" port, turned into one address and a server name.
#include <sys/socket.h>

#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tickvane {

struct QuicEndpoint {
  sockaddr_storage address{};  // IPv4 or IPv6 with port (and zone, flow label when given)
  socklen_t address_len = 0;
  std::string host;  // TLS server name: canonical address text, or the name as written
};

// The name lookup step: the first address of `host` (its port is set by the caller).
using HostLookup = Result<QuicEndpoint> (*)(const std::string& host);

// The system resolver, a blocking getaddrinfo call.
Result<QuicEndpoint> system_lookup(const std::string& host);

// Resolves a host name afresh on every call (a blocking lookup); literals need none.
// `lookup` stands in for the resolver where a test must not reach it.
Result<QuicEndpoint> parse_quic_url(std::string_view url, HostLookup lookup = system_lookup);

}  // namespace tickvane
