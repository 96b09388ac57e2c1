#pragma once
// The one split of the screen into its parts. Drawing, paging, the scroll
// limit and pointer hit-testing all ask it, so the number of table rows shown
// and where each part lies are worked out once.
#include <cstddef>
#include <cstdint>

#include "ui/term/buffer.hpp"

namespace tickvane::ui {

// The table region: a bordered box holding, top to bottom, the tab bar, an
// empty spacer line (not on a short screen), the table header, the data rows
// and the footer line. When the box is too small for them, every strip is empty.
struct TableLayout {
  term::Rect box;
  term::Rect tab_bar;
  term::Rect header;  // the table's column headers
  term::Rect rows;    // one data row per line
  term::Rect footer;
};

// The whole terminal: the summary header over the table region. A screen of
// fewer than COMPACT_BELOW lines gets the one-line header (no box) and no
// spacer, so that a short pane still shows rows.
struct ScreenLayout {
  term::Rect summary;
  bool compact = false;
  TableLayout table;
};

inline constexpr std::uint16_t COMPACT_BELOW = 20;

TableLayout table_layout(term::Rect region, bool spacer);
ScreenLayout screen_layout(term::Rect screen);

// Data rows the table shows on a screen of this size: what one page key moves.
std::size_t rows_per_page(term::Rect screen);

// The rows of a tab shown from `scroll` on in `lines` lines: [start, end).
// A scroll past the end leaves the last row alone at the top.
struct RowWindow {
  std::uint64_t start = 0, end = 0;
};
RowWindow row_window(std::uint64_t scroll, std::uint64_t count, std::size_t lines);

}  // namespace tickvane::ui
