/*
 * Lays out a table line over one array of widths: starting widths are summed, columns drop out
 * until the sum fits, spare cells widen the names, and positions are assigned last. A width of
 * zero marks a column as left out for the later steps. Cell text is then padded or shortened to a
 * given width separately.
 */
#include "ui/columns.hpp"

namespace tickvane::ui {

namespace {
constexpr std::size_t GAP = 1;  // blank cells between two columns

// The width a column takes before any room is shared out.
std::size_t first_width(const ColumnNeed& n) { return n.fit == Fit::Whole ? n.want : n.min; }
}  // namespace

ShownColumns fit_columns(std::span<const ColumnNeed> needs, std::uint16_t x, std::uint16_t width) {
  const std::size_t n = std::min(needs.size(), MAX_COLUMNS);
  std::array<std::size_t, MAX_COLUMNS> widths{};
  std::size_t shown = 0, used = 0;
  for (std::size_t i = 0; i < n; ++i) {
    widths[i] = first_width(needs[i]);
    used += widths[i] + (shown++ > 0 ? GAP : 0);
  }
  while (shown > 0 && used > width) {
    std::size_t leaving = n;
    for (std::size_t i = 0; i < n; ++i)
      if (widths[i] > 0 && (leaving == n || needs[i].keep_rank < needs[leaving].keep_rank))
        leaving = i;
    // A column takes one gap with it, except the last one left, which has none.
    used -= widths[leaving] + (--shown > 0 ? GAP : 0);
    widths[leaving] = 0;
  }
  std::size_t spare = shown > 0 ? width - used : 0;
  for (std::size_t i = n; i-- > 0;) {
    if (widths[i] == 0 || needs[i].fit != Fit::Shorten) continue;
    // Widths 7 and 8 with a name of 10 to 20 use 27 of 40 cells: spare is 13, the name grows by
    // 10.
    const std::size_t grow = std::min(spare, needs[i].want - needs[i].min);
    widths[i] += grow;
    spare -= grow;
  }
  ShownColumns out;
  std::size_t at = x;
  for (std::size_t i = 0; i < n; ++i) {
    if (widths[i] == 0) continue;
    out.spans[out.count++] = {i, needs[i].key, static_cast<std::uint16_t>(at),
                              static_cast<std::uint16_t>(widths[i])};
    at += widths[i] + GAP;
  }
  return out;
}

void place_cell(std::string& out, const CellText& cell, Align align, std::uint16_t width) {
  const std::string_view text = cell.text;
  const std::size_t room = width > 0 ? width - 1u : 0;
  std::size_t cells = cell.cells;
  out.assign(1, ' ');
  std::string_view shown = text;
  bool shortened = false;
  if (cells > room) {
    // One cell of the room is kept for the ellipsis.
    shown = term::head_within(text, room > 0 ? room - 1 : 0);
    cells = term::display_width(shown) + 1;
    shortened = true;
  }
  // With no room, the ellipsis still counts one cell; the inner min keeps the subtraction from
  // wrapping.
  const std::size_t pad = room - std::min(room, cells);
  if (align == Align::Right) out.append(pad, ' ');
  out += shown;
  if (shortened) out += term::ELLIPSIS;
  if (align == Align::Left) out.append(pad, ' ');
}

}  // namespace tickvane::ui
