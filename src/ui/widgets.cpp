/*
 * Text goes into one row of a cell buffer through a cursor that moves right until it meets the
 * area's edge. Padding and whole items are written through put, which advances by what set_string
 * returns. Boxes draw their lines first and then their titles with the same writer.
 */
#include "ui/widgets.hpp"

#include <algorithm>

namespace tickvane::ui {

namespace {
constexpr std::string_view BLANKS =
    "                                                                ";  // 64
}  // namespace

// Zero height puts the right edge at the start, so nothing is written to a row outside the area.
LineWriter::LineWriter(term::Buffer& buf, term::Rect area)
    : buf_(buf), x_(area.x), y_(area.y), right_(area.height == 0 ? area.x : area.right()) {}

LineWriter& LineWriter::put(std::string_view text, const term::Style& style) {
  if (x_ < right_ && !text.empty())
    x_ = static_cast<std::uint16_t>(x_ + buf_.set_string(x_, y_, text, right_ - x_, style));
  return *this;
}

LineWriter& LineWriter::pad(std::size_t n, const term::Style& style) {
  while (n > 0 && x_ < right_) {
    const std::size_t step = std::min(n, BLANKS.size());
    put(BLANKS.substr(0, step), style);
    n -= step;
  }
  return *this;
}

LineWriter& LineWriter::item(std::initializer_list<Span> pieces) {
  std::size_t width = 0;
  for (const Span& piece : pieces) width += term::display_width(piece.text);
  // With x_ at 70 and right_ at 80, 10 columns fit and 11 set full_. It is never reset, yet put
  // and pad still write.
  full_ = full_ || x_ + width > right_;
  if (!full_)
    for (const Span& piece : pieces) put(piece);
  return *this;
}

term::Rect inner(term::Rect area) {
  // Without this, a width of 1 less 2 would wrap to 65535.
  if (area.width < 2 || area.height < 2) return {area.x, area.y, 0, 0};
  return {static_cast<std::uint16_t>(area.x + 1), static_cast<std::uint16_t>(area.y + 1),
          static_cast<std::uint16_t>(area.width - 2), static_cast<std::uint16_t>(area.height - 2)};
}

void draw_box(term::Buffer& buf, term::Rect area, const Span& top, const Span& bottom) {
  if (area.width == 0 || area.height == 0) return;
  const auto last_x = static_cast<std::uint16_t>(area.right() - 1);
  const auto last_y = static_cast<std::uint16_t>(area.bottom() - 1);
  buf.fill({area.x, area.y, area.width, 1}, "─", {});
  buf.fill({area.x, last_y, area.width, 1}, "─", {});
  buf.fill({area.x, area.y, 1, area.height}, "│", {});
  buf.fill({last_x, area.y, 1, area.height}, "│", {});
  // Corners come after the edges, which run the full length and would overwrite them.
  buf.set_string(area.x, area.y, "┌", 1, {});
  buf.set_string(last_x, area.y, "┐", 1, {});
  buf.set_string(area.x, last_y, "└", 1, {});
  buf.set_string(last_x, last_y, "┘", 1, {});
  if (area.width <= 2) return;

  // Titles live between the corners.
  const auto room = static_cast<std::uint16_t>(area.width - 2);
  const auto left = static_cast<std::uint16_t>(area.x + 1);
  LineWriter(buf, {left, area.y, room, 1}).put(top);
  if (area.height < 2 || bottom.text.empty()) return;
  const std::size_t width = term::display_width(bottom.text);
  // Right-aligned: at x 0 and width 20, room is 18, so a 5-column title starts at 14 and ends at
  // 18, before the corner at 19. One too wide starts at left and loses its end.
  const auto start = static_cast<std::uint16_t>(width < room ? left + room - width : left);
  LineWriter(buf, {start, last_y, static_cast<std::uint16_t>(left + room - start), 1}).put(bottom);
}

}  // namespace tickvane::ui
