#pragma once
// Text rules of the core beyond plain UTF-8 handling.
#include <string>
#include <string_view>

namespace tickvane::core {

// Whether every byte of the text is ASCII.
bool is_ascii(std::string_view text);

// Full Unicode upper-casing (one character may become several: "ß" -> "SS").
std::string to_upper_full(std::string_view utf8);

}  // namespace tickvane::core
