#pragma once
// Drawing primitives on the cell buffer: styled text on one line and a
// bordered box with titles. These know nothing of the App; the render_*
// functions of the screen regions (frame, summary, table, footer) draw the
// App with them.
#include <cstdint>
#include <initializer_list>
#include <string_view>

#include "ui/term/buffer.hpp"

namespace tickvane::ui {

// A piece of text and the style patched over the cells it covers.
struct Span {
  std::string_view text;
  term::Style style{};
};

// Writes pieces left to right on the first line of an area, without wrapping;
// whatever passes the area's right edge is cut.
class LineWriter {
 public:
  LineWriter(term::Buffer& buf, term::Rect area);

  LineWriter& put(std::string_view text, const term::Style& style = {});
  LineWriter& put(const Span& span) { return put(span.text, span.style); }
  // n blank cells in the given style (n up to a line's worth).
  LineWriter& pad(std::size_t n, const term::Style& style = {});
  // The pieces of one item (a label and its value, a separator and what
  // follows it), all of them if they fit whole in what is left of the line,
  // else none. After an item left out nothing more is put, so no later item
  // stands where an earlier one is missing.
  LineWriter& item(std::initializer_list<Span> pieces);

  // First cell not yet written.
  std::uint16_t x() const { return x_; }
  // Cells left before the right edge.
  std::size_t room() const { return static_cast<std::size_t>(right_ - x_); }

 private:
  term::Buffer& buf_;
  std::uint16_t x_, y_, right_;
  bool full_ = false;  // an item was left out
};

// Single-line borders around area; `top` starts right after the top-left
// corner, `bottom` ends right before the bottom-right corner. Empty titles
// are not drawn; titles never cover the corners.
void draw_box(term::Buffer& buf, term::Rect area, const Span& top = {}, const Span& bottom = {});

// The area less one cell on every side (empty when too small).
term::Rect inner(term::Rect area);

}  // namespace tickvane::ui
