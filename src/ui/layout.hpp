#pragma once
// The one split of the screen into its parts. Drawing, paging and the scroll
// limit all ask it, so the number of table rows shown is worked out once.
#include <cstddef>

#include "ui/term/buffer.hpp"

namespace tickvane::ui {

// The table region: a bordered box holding, top to bottom, the tab bar, an
// empty spacer line, the table header, the data rows and the footer line.
// When the box is too small for them, every strip is empty.
struct TableLayout {
  term::Rect box;
  term::Rect tab_bar;
  term::Rect header;  // the table's column headers
  term::Rect rows;    // one data row per line
  term::Rect footer;
};

// The whole terminal: the summary header box over the table region.
struct ScreenLayout {
  term::Rect summary;
  TableLayout table;
};

TableLayout table_layout(term::Rect region);
ScreenLayout screen_layout(term::Rect screen);

// Data rows the table shows on a screen of this size: what one page key moves.
std::size_t rows_per_page(term::Rect screen);

}  // namespace tickvane::ui
