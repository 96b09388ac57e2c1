#pragma once
// The help screen: every binding, the columns and the tabs, drawn over the
// table, its lines wrapped at word boundaries to the width it is drawn in (in
// two columns side by side where the width allows).
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "ui/layout.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::ui {

// One piece of the help laid out: a text at a cell of a row, from the left of
// the rows strip.
struct HelpPiece {
  enum class Kind : std::uint8_t { Heading, Key, Text };
  std::uint64_t row = 0;
  std::uint16_t x = 0;
  std::string_view text;
  Kind kind = Kind::Text;
};

// The whole help laid out for a strip of `width` cells: its pieces in the
// order of help_lines(), each entry's keys before its words, and how many rows it takes.
struct HelpLayout {
  std::vector<HelpPiece> pieces;
  std::uint64_t rows = 0;
  std::uint16_t column_width = 0;  // of each column; the second starts at column_width + 2
};
const HelpLayout& help_layout(std::size_t width);

// The rows the help takes at this width: how far its scroll goes.
inline std::uint64_t help_rows(std::size_t width) { return help_layout(width).rows; }

// Draws the help's rows from `scroll` on in the rows strip, under a title on
// the column headers' line.
void render_help(std::uint64_t scroll, term::Buffer& frame, const TableLayout& layout);

}  // namespace tickvane::ui
