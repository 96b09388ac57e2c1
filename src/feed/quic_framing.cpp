#include "feed/quic_framing.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace tickvane::feed {

namespace {

// What one read of a message body asks for at most.
constexpr std::size_t BODY_CHUNK_BYTES = 256 * 1024;

// The key as the body of a JSON string: a quote, a backslash and the controls
// U+0000 to U+001F escaped, every other byte as it is.
void append_json_string_body(std::string& out, std::string_view text) {
  static constexpr char HEX[] = "0123456789abcdef";
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (byte < 0x20) {
          out += "\\u00";
          out += HEX[byte >> 4];
          out += HEX[byte & 0xF];
        } else {
          out += c;
        }
    }
  }
}

}  // namespace

std::string auth_request(std::string_view api_key) {
  std::string line = R"({"action":"auth","api_key":")";
  append_json_string_body(line, api_key);
  // A line feed inside the key is already escaped, so this raw one is the only one and ends the
  // request.
  line += "\"}\n";
  return line;
}

bool auth_accepted(std::string_view reply) { return reply.find("\"ok\"") != std::string_view::npos; }

boost::asio::awaitable<Result<std::string>> quic_read_line(ByteSource& source) {
  std::string line;
  line.reserve(256);
  for (;;) {
    char byte = 0;
    auto got = co_await source.read_exact({&byte, 1});
    if (!got) co_return Error("read_line failed: " + got.error().message);
    if (byte == '\n') break;
    line.push_back(byte);
    // Tested after the append, so 4096 bytes before the line feed pass and the 4097th fails.
    if (line.size() > MAX_REPLY_BYTES) co_return Error("Response too large");
  }
  if (!is_valid_utf8(line)) co_return Error("reply is not valid UTF-8");
  co_return line;
}

boost::asio::awaitable<std::optional<std::string>> read_framed_message(ByteSource& source) {
  unsigned char head[4];
  if (!co_await source.read_exact({reinterpret_cast<char*>(head), 4})) co_return std::nullopt;
  std::uint32_t length = std::uint32_t(head[0]) << 24 | std::uint32_t(head[1]) << 16 |
                         std::uint32_t(head[2]) << 8 | std::uint32_t(head[3]);
  if (length > MAX_MESSAGE_BYTES) co_return std::nullopt;
  // The body grows as its bytes arrive, so a length announced and never sent costs a
  // chunk, not the whole bound.
  std::string body;
  while (body.size() < length) {
    const std::size_t have = body.size();
    body.resize(have + std::min<std::size_t>(length - have, BODY_CHUNK_BYTES));
    if (!co_await source.read_exact({body.data() + have, body.size() - have}))
      co_return std::nullopt;
  }
  if (!is_valid_utf8(body)) co_return std::nullopt;
  co_return body;
}

}  // namespace tickvane::feed
