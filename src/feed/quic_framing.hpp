#pragma once
// The bytes of the QUIC feed above the transport: the authentication line and its reply,
// and one length-framed message per server-opened stream.
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/error.hpp"
#include "feed/feed_sink.hpp"

namespace tickvane::feed {

// The receiving side of one stream.
class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Fills `out` completely, or fails when the stream ends first or breaks.
  virtual boost::asio::awaitable<Status> read_exact(std::span<char> out) = 0;
};

inline constexpr std::size_t MAX_REPLY_BYTES = 4096;

// The one request line: the key as a JSON string, so a key holding a quote, a
// backslash or a control character still makes valid JSON whose value is the key.
std::string auth_request(std::string_view api_key);

// True when the reply text grants access.
bool auth_accepted(std::string_view reply);

// Reads up to a line feed, one byte per read so nothing after it is taken from the stream.
boost::asio::awaitable<Result<std::string>> quic_read_line(ByteSource& source);

// One message: a 4-byte big-endian length, then exactly that many bytes of UTF-8.
// nullopt when the stream is to be dropped: length or body unreadable, over
// MAX_MESSAGE_BYTES (found before any body buffer is made), not UTF-8.
boost::asio::awaitable<std::optional<std::string>> read_framed_message(ByteSource& source);

}  // namespace tickvane::feed
