#pragma once
// A WebSocket frame as a server sends it (unmasked), for tests that write frames themselves.
#include <cstdint>
#include <string>

namespace tickvane::feed::feed_test {

inline std::string server_frame(int opcode, bool fin, const std::string& payload) {
  std::string out(1, static_cast<char>((fin ? 0x80 : 0) | opcode));
  const std::uint64_t n = payload.size();
  if (n < 126) {
    out += static_cast<char>(n);
  } else if (n < 65536) {
    out += {static_cast<char>(126), static_cast<char>(n >> 8), static_cast<char>(n & 0xff)};
  } else {
    out += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) out += static_cast<char>((n >> shift) & 0xff);
  }
  return out + payload;
}

}  // namespace tickvane::feed::feed_test
