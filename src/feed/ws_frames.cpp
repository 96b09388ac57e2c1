#include "feed/ws_frames.hpp"

#include <algorithm>

#include "base/utf8.hpp"

namespace tickvane::feed {

namespace {

constexpr std::uint8_t CONTINUATION = 0x0, TEXT = 0x1, BINARY = 0x2, CLOSE = 0x8, PING = 0x9,
                       PONG = WS_PONG;
constexpr std::uint64_t CONTROL_MAX = 125;
constexpr std::size_t LONGEST_HEAD = 14;

struct Head {
  bool fin = false;
  std::uint8_t opcode = 0;
  std::size_t size = 0;  // of the header itself
  std::uint64_t payload = 0;
};

// The header at the start of `bytes`: none while it is not all there; a violation as the
// code to close with.
struct HeadScan {
  std::optional<Head> head;
  std::optional<WsCloseCode> violation;
};

std::uint64_t big_endian(std::string_view bytes) {
  std::uint64_t n = 0;
  for (unsigned char c : bytes) n = n << 8 | c;
  return n;
}

bool known_opcode(std::uint8_t op) {
  return op == CONTINUATION || op == TEXT || op == BINARY || op == CLOSE || op == PING || op == PONG;
}

HeadScan scan_head(std::string_view bytes) {
  if (bytes.size() < 2) return {};
  const auto b0 = static_cast<std::uint8_t>(bytes[0]), b1 = static_cast<std::uint8_t>(bytes[1]);
  Head h{(b0 & 0x80) != 0, static_cast<std::uint8_t>(b0 & 0x0f), 2, b1 & 0x7fu};
  // No extension was agreed, so the reserved bits are 0; a server never masks.
  if ((b0 & 0x70) != 0 || (b1 & 0x80) != 0 || !known_opcode(h.opcode))
    return {{}, WsCloseCode::protocol_error};
  if (h.payload >= 126) {
    h.size = h.payload == 126 ? 4 : 10;
    if (bytes.size() < h.size) return {};
    h.payload = big_endian(bytes.substr(2, h.size - 2));
    // A length in a longer form than it needs, or with the top bit set, is malformed.
    const std::uint64_t least = h.size == 4 ? 126 : 65536;
    if (h.payload < least || (h.payload >> 63) != 0) return {{}, WsCloseCode::protocol_error};
  }
  if ((h.opcode & 0x8) != 0 && (!h.fin || h.payload > CONTROL_MAX))
    return {{}, WsCloseCode::protocol_error};
  return {h, {}};
}

WsEnd failure(WsCloseCode code) { return {code, 0, true}; }

// Close codes a peer may send (RFC 6455 7.4, and the IANA registry's later ones); the rest
// are reserved or never sent on the wire.
bool valid_close_code(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1014) ||
         (code >= 3000 && code <= 4999);
}

// The server's close: answered with its own code, its reason handed on as text.
WsEnd closed_by_server(std::string_view payload, WsEvents& events) {
  if (payload.empty()) {
    events.text("");
    return {};
  }
  if (payload.size() == 1) return failure(WsCloseCode::protocol_error);
  const auto code = static_cast<std::uint16_t>(big_endian(payload.substr(0, 2)));
  if (!valid_close_code(code)) return failure(WsCloseCode::protocol_error);
  const std::string_view reason = payload.substr(2);
  if (!is_valid_utf8(reason)) return failure(WsCloseCode::invalid_payload);
  events.text(reason);
  return {WsCloseCode::normal, code, false};
}

void control_text(std::string_view payload, WsEvents& events) {
  if (is_valid_utf8(payload)) events.text(payload);
}

}  // namespace

WsReceiver::Taken WsReceiver::take(std::string_view bytes, WsEvents& events) {
  Taken t;
  for (;;) {
    const std::string_view rest = bytes.substr(t.consumed);
    const HeadScan scan = scan_head(rest);
    if (scan.violation) {
      t.end = failure(*scan.violation);
      return t;
    }
    if (!scan.head) {
      t.wanted = LONGEST_HEAD;
      return t;
    }
    const Head& h = *scan.head;
    const bool data = (h.opcode & 0x8) == 0;
    if (data && h.payload > limit_ - std::min<std::uint64_t>(limit_, pieces_.size())) {
      t.end = failure(WsCloseCode::too_big);
      return t;
    }
    // A continuation belongs to a message under way; a new message waits for its end.
    if (data && (h.opcode == CONTINUATION) != (pieces_opcode_ != 0)) {
      t.end = failure(WsCloseCode::protocol_error);
      return t;
    }
    if (rest.size() - h.size < h.payload) {
      t.wanted = h.size + h.payload;
      return t;
    }
    const std::string_view payload = rest.substr(h.size, h.payload);
    t.consumed += h.size + h.payload;
    std::optional<WsEnd> end = frame(h.fin, h.opcode, payload, events);
    if (end) {
      t.end = end;
      return t;
    }
  }
}

std::optional<WsEnd> WsReceiver::frame(bool fin, std::uint8_t opcode, std::string_view payload,
                                       WsEvents& events) {
  switch (opcode) {
    case CLOSE:
      return closed_by_server(payload, events);
    case PING:
      control_text(payload, events);
      events.ping(payload);
      return std::nullopt;
    case PONG:
      control_text(payload, events);
      return std::nullopt;
    default:
      break;
  }
  if (fin && opcode != CONTINUATION) return message(opcode, payload, events);
  if (opcode != CONTINUATION) pieces_opcode_ = opcode;
  // Grown by doubling, but never past the limit: a message that never ends costs that much.
  if (const std::size_t need = pieces_.size() + payload.size(); need > pieces_.capacity())
    pieces_.reserve(std::min<std::uint64_t>(limit_, std::max(need, 2 * pieces_.capacity())));
  pieces_.append(payload);
  if (!fin) return std::nullopt;
  const std::uint8_t kind = pieces_opcode_;
  pieces_opcode_ = 0;
  // A fragmented message is as rare as it is likely large: its memory is not kept.
  const std::string whole = std::move(pieces_);
  pieces_ = std::string();
  return message(kind, whole, events);
}

std::optional<WsEnd> WsReceiver::message(std::uint8_t opcode, std::string_view payload,
                                         WsEvents& events) {
  const bool utf8 = is_valid_utf8(payload);
  // A text message must be UTF-8; a binary one is read as text only when it is.
  if (opcode == TEXT && !utf8) return failure(WsCloseCode::invalid_payload);
  if (utf8) events.text(payload);
  return std::nullopt;
}

std::string client_frame(std::uint8_t opcode, std::string_view payload,
                         std::array<std::uint8_t, 4> key) {
  std::string out;
  out += static_cast<char>(0x80 | opcode);
  out += static_cast<char>(0x80 | payload.size());  // control payloads only: under 126
  out.append(key.begin(), key.end());
  for (std::size_t i = 0; i < payload.size(); ++i)
    out += static_cast<char>(static_cast<std::uint8_t>(payload[i]) ^ key[i % 4]);
  return out;
}

std::string close_frame(const WsEnd& end, std::array<std::uint8_t, 4> key) {
  std::string payload;
  if (end.code) {
    const std::uint16_t code = end.echoed != 0 ? end.echoed : static_cast<std::uint16_t>(*end.code);
    payload = {static_cast<char>(code >> 8), static_cast<char>(code & 0xff)};
  }
  return client_frame(CLOSE, payload, key);
}

}  // namespace tickvane::feed
