/*
 * Wraps text in a terminal escape sequence, in base64 so that no control byte in the text can end
 * the sequence early.
 */
#include "ui/term/clipboard.hpp"

#include <algorithm>
#include <cstdint>

namespace tickvane::term {

namespace {

constexpr std::string_view BASE64 =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// RFC 4648 base64 with padding.
void append_base64(std::string& out, std::string_view bytes) {
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
    std::uint32_t group = 0;
    for (std::size_t k = 0; k < 3; ++k)
      group = (group << 8) | (k < n ? static_cast<std::uint8_t>(bytes[i + k]) : 0u);
    // n input bytes give n + 1 digits and the rest is padding: "A" alone becomes "QQ==".
    for (std::size_t k = 0; k < 4; ++k)
      out += k <= n ? BASE64[(group >> (18 - 6 * k)) & 0x3F] : '=';
  }
}

}  // namespace

std::string clipboard_sequence(std::string_view text) {
  std::string out = "\x1b]52;c;";
  append_base64(out, text);
  out += "\x1b\\";
  return out;
}

}  // namespace tickvane::term
