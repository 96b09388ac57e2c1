/*
 * Prepares a feed URL for connecting: one function adds an optional API key to its text, the other
 * splits a URL into the strings for resolving, verifying and requesting. They share no state.
 * Composing only joins text and checks nothing, so a malformed URL shows up when the result is
 * parsed, which stops at the first failed check.
 */
#include "feed/ws_url.hpp"

#include <charconv>

#include <boost/url/parse.hpp>

namespace tickvane::feed {

namespace urls = boost::urls;

namespace {

// RFC 3986 query characters: pchar, "/" and "?".
bool may_stand_in_query(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$&'()*+,;=:@/?").find(static_cast<char>(c)) !=
         std::string_view::npos;
}

std::string encode_for_query(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  // Read as unsigned so that c >> 4 stays within 0 to 15; a negative char would index outside HEX.
  // Byte 0xE9 becomes "%E9".
  for (unsigned char c : text) {
    if (may_stand_in_query(c)) {
      out += static_cast<char>(c);
    } else {
      out += {'%', HEX[c >> 4], HEX[c & 15]};
    }
  }
  return out;
}

// The URL's port as written, when it is 1 to 65535 (the parser's own number wraps above).
std::optional<std::uint16_t> port_in_range(std::string_view text) {
  unsigned value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too large for unsigned fails through ec, trailing characters through end; 70000
  // converts whole and fails only the range test.
  if (ec != std::errc() || end != text.data() + text.size() || value < 1 || value > 65535)
    return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

}  // namespace

std::string compose_feed_url(const std::string& url, const std::optional<std::string>& api_key) {
  if (!api_key) return url;
  const char* separator = url.find('?') == std::string::npos ? "?" : "&";
  return url + separator + "api_key=" + encode_for_query(*api_key);
}

Result<WsEndpoint> parse_ws_url(std::string_view url) {
  auto parsed = urls::parse_uri(url);
  if (!parsed) return Error("not a URL that starts with ws:// or wss://");
  const urls::url_view& u = *parsed;

  WsEndpoint out;
  if (u.scheme_id() == urls::scheme::wss) {
    out.secure = true;
  } else if (u.scheme_id() != urls::scheme::ws) {
    return Error("the scheme must be ws or wss");
  }
  out.host = u.host_address();
  if (out.host.empty()) return Error("the URL names no host");

  // An empty port ("host:") means the default one.
  if (u.port().empty()) {
    out.port = out.secure ? "443" : "80";
    // Taken without the port, so "host:" leaves no dangling colon in the header.
    out.host_header = u.encoded_host();
  } else {
    const auto port = port_in_range(u.port());
    if (!port) return Error("the port must be from 1 to 65535");
    // Rebuilt from the number: "0080" becomes "80" here, while host_header keeps the digits as
    // written.
    out.port = std::to_string(*port);
    out.host_header = u.encoded_host_and_port();
  }

  out.target = u.encoded_path().empty() ? "/" : std::string(u.encoded_path());
  if (u.has_query()) out.target += "?" + std::string(u.encoded_query());
  return out;
}

}  // namespace tickvane::feed
