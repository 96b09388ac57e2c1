/*
 * Splits a screen into the summary and the table's strips by plain arithmetic on rectangles,
 * holding no state. screen_layout() picks the compact or the full form and hands what lies under
 * the summary to table_layout(); rows_per_page() reads its answer from the same split, so paging
 * agrees with drawing.
 */
#include "ui/layout.hpp"

#include <algorithm>

#include "ui/widgets.hpp"

namespace tickvane::ui {

namespace {
constexpr std::uint16_t SUMMARY_LINES = 6;
constexpr std::uint16_t COMPACT_SUMMARY_LINES = 1;

term::Rect line_of(term::Rect area, std::uint16_t dy, std::uint16_t height) {
  return {area.x, static_cast<std::uint16_t>(area.y + dy), area.width, height};
}
}  // namespace

TableLayout table_layout(term::Rect region, bool spacer) {
  TableLayout out{};
  out.box = region;
  const term::Rect in = inner(region);
  // Tab bar, spacer, table header and footer: the inside of the table box
  // needs them all, or it shows none of them.
  const std::uint16_t header_y = spacer ? 2 : 1;
  // With the spacer, four inner lines are the least accepted: the last line and the first row are
  // then both 3, which leaves rows with a height of 0. On the early return the box is still set.
  if (in.height < header_y + 2) return out;
  const auto last = static_cast<std::uint16_t>(in.height - 1);
  const auto first_row = static_cast<std::uint16_t>(header_y + 1);
  out.tab_bar = line_of(in, 0, 1);
  out.header = line_of(in, header_y, 1);
  out.rows = line_of(in, first_row, static_cast<std::uint16_t>(last - first_row));
  out.footer = line_of(in, last, 1);
  return out;
}

ScreenLayout screen_layout(term::Rect screen) {
  const bool compact = screen.height < COMPACT_BELOW;
  // Capped at the screen's height so that the subtraction below cannot wrap around.
  const auto summary_lines =
      std::min(screen.height, compact ? COMPACT_SUMMARY_LINES : SUMMARY_LINES);
  return {line_of(screen, 0, summary_lines), compact,
          table_layout(line_of(screen, summary_lines,
                               static_cast<std::uint16_t>(screen.height - summary_lines)),
                       !compact)};
}

std::size_t rows_per_page(term::Rect screen) { return screen_layout(screen).table.rows.height; }

RowWindow row_window(std::uint64_t scroll, std::uint64_t count, std::size_t lines) {
  if (count == 0) return {};
  const std::uint64_t start = std::min(scroll, count - 1);
  return {start, std::min<std::uint64_t>(start + lines, count)};
}

}  // namespace tickvane::ui
