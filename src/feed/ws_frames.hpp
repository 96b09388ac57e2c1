#pragma once
// The receiving side of a WebSocket connection (RFC 6455, client role), on bytes in memory:
// frames are parsed where they lie, so a message in one frame reaches its reader without a
// copy. No I/O here: the transport reads, this says what the bytes meant and what to answer.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tickvane::feed {

// Status codes of the close frames a client sends.
enum class WsCloseCode : std::uint16_t {
  normal = 1000,
  protocol_error = 1002,
  invalid_payload = 1007,  // a text message, or a close reason, that is not UTF-8
  too_big = 1009,
};

// What the receiver met, one call per event, in order.
class WsEvents {
 public:
  virtual ~WsEvents() = default;
  // A whole message (text or binary), or a control frame's payload (ping, pong, the close
  // reason), when it is UTF-8: the server's word as text. Valid until the bytes given to
  // take() change.
  virtual void text(std::string_view payload) = 0;
  // A ping, to be answered with a pong of the same payload.
  virtual void ping(std::string_view payload) = 0;
};

// How the session ends: the close frame to send (the code; none for a close frame that
// named none), and whether it answers the server's close or fails the connection.
struct WsEnd {
  std::optional<WsCloseCode> code;
  std::uint16_t echoed = 0;  // the server's own code, when answering a close that named one
  bool failed = false;
};

class WsReceiver {
 public:
  // Messages longer than `limit` bytes fail the connection before any of them is kept.
  explicit WsReceiver(std::uint64_t limit) : limit_(limit) {}

  struct Taken {
    std::size_t consumed = 0;  // bytes from the start of the input that are done with
    // Bytes from `consumed` on that must be held before the next frame can be taken
    // (its header, or its header and payload).
    std::uint64_t wanted = 0;
    std::optional<WsEnd> end;  // the session ends here; nothing after it is read
  };

  // Takes every whole frame at the start of `bytes`; a frame's payload is handed on from
  // where it lies in `bytes`, unless it is a piece of a fragmented message.
  Taken take(std::string_view bytes, WsEvents& events);

 private:
  std::optional<WsEnd> frame(bool fin, std::uint8_t opcode, std::string_view payload,
                             WsEvents& events);
  std::optional<WsEnd> message(std::uint8_t opcode, std::string_view payload, WsEvents& events);

  // A fragmented message so far, and its kind (text or binary); opcode 0: none under way.
  std::string pieces_;
  std::uint8_t pieces_opcode_ = 0;
  std::uint64_t limit_;
};

// A frame of the client's, masked with `key` as every client frame must be.
std::string client_frame(std::uint8_t opcode, std::string_view payload,
                         std::array<std::uint8_t, 4> key);

// The close frame that ends a session as `end` says, masked with `key`.
std::string close_frame(const WsEnd& end, std::array<std::uint8_t, 4> key);

inline constexpr std::uint8_t WS_PONG = 0xA;

}  // namespace tickvane::feed
