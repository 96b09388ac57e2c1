#pragma once
// Where a "ws"/"wss" feed URL points: what to resolve, what to verify, what to request.
#include <optional>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tickvane::feed {

struct WsEndpoint {
  bool secure = false;      // "wss": TLS under the WebSocket
  std::string host;         // decoded, IPv6 without brackets: for the resolver, SNI and name check
  std::string port;         // the URL's port, else 80 ("ws") or 443 ("wss")
  std::string host_header;  // the authority as written, less any user info
  std::string target;       // path and query; "/" when the path is empty

  bool operator==(const WsEndpoint&) const = default;
};

// Fails unless the text is a URI with the scheme "ws" or "wss", a non-empty
// host and, when given, a port from 1 to 65535.
Result<WsEndpoint> parse_ws_url(std::string_view url);

// The feed URL with the API key appended as the query parameter "api_key", after "?"
// (or "&" when the URL holds a "?" already). Bytes that may not stand in a query are
// percent-encoded (space, controls, non-ASCII, the double quote, backslash and
// # % < > [ ] ^ ` { | }), so the server decodes exactly the key; every other character,
// '&' and '=' included, is sent as it is.
std::string compose_feed_url(const std::string& url, const std::optional<std::string>& api_key);

}  // namespace tickvane::feed
