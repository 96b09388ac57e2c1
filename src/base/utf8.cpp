/*
 * Checks, builds and cuts UTF-8 text held as plain bytes. Validation is left to simdjson.
 * printable_line validates before anything else, because its later steps, and pop_last_char which
 * it calls after a cut, find characters by their bit patterns alone.
 */
#include "base/utf8.hpp"

#include <algorithm>

#include <simdjson.h>

namespace tickvane {

bool is_valid_utf8(std::string_view bytes) {
  return simdjson::validate_utf8(bytes.data(), bytes.size());
}

// The lead byte tells the length, and each byte after it carries six bits. U+20AC takes three:
// 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, which is E2 82 AC.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // Surrogates have no UTF-8 form; writing one would make `out` invalid.
    if (c >= 0xD800 && c <= 0xDFFF) return;
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c <= 0x10FFFF) {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void pop_last_char(std::string& text) {
  if (text.empty()) return;
  // Steps back over continuation bytes (10xxxxxx) to the lead byte and cuts there.
  std::size_t i = text.size() - 1;
  while (i > 0 && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) --i;
  text.erase(i);
}

std::string printable_line(std::string_view text, std::size_t max_bytes) {
  if (!is_valid_utf8(text)) return {};
  text = text.substr(0, std::min(text.find_first_of("\r\n"), text.size()));
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // C1 controls are U+0080 to U+009F: 0xC2 0x80 to 0xC2 0x9F.
    const bool c1 = c == 0xC2 && i + 1 < text.size() &&
                    static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                    static_cast<unsigned char>(text[i + 1]) <= 0x9F;
    if (c < 0x20 || c == 0x7F || c1) {
      out += ' ';
      // A C1 control is two bytes, so the second is skipped and one space stands for both.
      i += c1 ? 1 : 0;
    } else {
      out += static_cast<char>(c);
    }
  }
  const std::size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  out = out.substr(first, out.find_last_not_of(' ') + 1 - first);
  if (out.size() <= max_bytes) return out;
  static constexpr std::string_view ELLIPSIS = "…";
  // Keeps one byte more than fits beside the three of the ellipsis, since pop_last_char takes at
  // least one. With max_bytes 10, 8 bytes stay, at most 7 after the pop, and 10 at most with the
  // ellipsis.
  out.resize(max_bytes > ELLIPSIS.size() ? max_bytes - ELLIPSIS.size() + 1 : 1);
  pop_last_char(out);  // the character the cut may have split, or the one after the room
  return out + std::string(ELLIPSIS);
}

}  // namespace tickvane
