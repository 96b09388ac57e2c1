#pragma once
// The QUIC endpoint setting: "quic://" host ":" port, turned into a server name, a port and,
// when the URL gives one, the address.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <boost/asio/ip/address.hpp>

#include "base/error.hpp"

namespace tickvane::feed {

struct QuicEndpoint {
  std::string host;  // TLS server name: canonical address text, or the name as written
  std::uint16_t port = 0;
  // The URL's address literal (an IPv6 one with its zone index); empty for a name, which
  // each connection attempt resolves afresh to all of its addresses.
  std::optional<boost::asio::ip::address> address;
};

// Reads the URL; no lookup is made.
Result<QuicEndpoint> parse_quic_url(std::string_view url);

}  // namespace tickvane::feed
