#pragma once
// UTF-8 helpers shared by the core, the terminal layer and the feeds.
#include <string>
#include <string_view>

namespace tickvane {

bool is_valid_utf8(std::string_view bytes);

// Appends the UTF-8 form of a Unicode scalar value (invalid values are ignored).
void append_utf8(std::string& out, char32_t c);

// Removes the last whole character of a valid UTF-8 text; nothing when empty.
void pop_last_char(std::string& text);

// A line of outside text made fit to show: its first line, each control character a space,
// blanks trimmed at both ends, at most `max_bytes` bytes (whole characters, then "…").
// Bytes that are not UTF-8 make it empty.
std::string printable_line(std::string_view text, std::size_t max_bytes);

}  // namespace tickvane
