#include "ui/layout.hpp"

#include <algorithm>

#include "ui/widgets.hpp"

namespace tickvane::ui {

namespace {
constexpr std::uint16_t SUMMARY_LINES = 6;
// Tab bar, spacer, table header and footer: the inside of the table box needs
// them all, or it shows none of them.
constexpr std::uint16_t TABLE_MIN_LINES = 4;

term::Rect line_of(term::Rect area, std::uint16_t dy, std::uint16_t height) {
  return {area.x, static_cast<std::uint16_t>(area.y + dy), area.width, height};
}
}  // namespace

TableLayout table_layout(term::Rect region) {
  TableLayout out{};
  out.box = region;
  const term::Rect in = inner(region);
  if (in.height < TABLE_MIN_LINES) return out;
  const auto last = static_cast<std::uint16_t>(in.height - 1);
  out.tab_bar = line_of(in, 0, 1);
  out.header = line_of(in, 2, 1);
  out.rows = line_of(in, 3, static_cast<std::uint16_t>(last - 3));
  out.footer = line_of(in, last, 1);
  return out;
}

ScreenLayout screen_layout(term::Rect screen) {
  const auto summary_lines = std::min(screen.height, SUMMARY_LINES);
  return {line_of(screen, 0, summary_lines),
          table_layout(line_of(screen, summary_lines,
                               static_cast<std::uint16_t>(screen.height - summary_lines)))};
}

std::size_t rows_per_page(term::Rect screen) { return screen_layout(screen).table.rows.height; }

}  // namespace tickvane::ui
