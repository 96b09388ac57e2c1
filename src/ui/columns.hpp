#pragma once
// Table columns as data, and the one rule that decides, from the width of the
// line and the cells of the rows a frame shows, which columns are drawn and
// how wide. The header row, the data rows and pointer hit-testing all take
// their columns from it.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/fields.hpp"
#include "core/marks.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::ui {

enum class Align : std::uint8_t { Left, Right };

// A value (a symbol, a number) is shown whole or not at all: its column
// widens to the widest one shown. A name may be shortened to its column,
// ending in "…"; a column of names takes the room the values leave.
enum class Fit : std::uint8_t { Whole, Shorten };

// One cell before it is placed: its text and the colour rule's answer, and
// the text's width in cells, measured once (cells_of sets it).
struct CellText {
  std::string text;
  term::Style style{};
  std::size_t cells = 0;
};

// What a row shows beside its record's values, as of the frame's time: whether
// the market holds the record (a watched symbol it has none of shows its symbol
// alone), its cells marked for what moved, and the time since its latest new
// high (HOD@). After-hours rows have none of it.
struct RowSide {
  bool in_market = true;
  core::ShownMarks marks;
  std::string ago;  // empty: none seen
  bool operator==(const RowSide&) const = default;
};

// One column of a table. A cell is a space, then the text aligned in the rest
// of the width (" {:<6}" in 7 cells, " {:>7}" in 8).
template <class Row>
struct Column {
  core::Field key;
  std::string_view header;  // drawn from the column's left edge
  std::uint16_t min_width;  // the width wherever every cell fits it
  Align align;
  Fit fit;
  // Where the line is too short for every column, those of lower rank are
  // left out first; every column of a table has its own rank.
  std::uint8_t keep_rank;
  CellText (*cell)(const Row&);
  // On a table ordered by this field, the column ranks as rank_there instead:
  // it says most where its field is what the table is about.
  std::optional<core::Field> ranks_up_by = std::nullopt;
  std::uint8_t rank_there = 0;
  // For a column of what lies beside the record rather than in it: its cell, in place of `cell`.
  CellText (*side_cell)(const RowSide&) = nullptr;

  std::uint8_t rank_in(std::optional<core::Field> order) const {
    return order && ranks_up_by == order ? rank_there : keep_rank;
  }
};

inline constexpr std::size_t MAX_COLUMNS = 13;

// What one column asks of the line this frame.
struct ColumnNeed {
  core::Field key;
  std::size_t min;   // narrower than this, it is left out
  std::size_t want;  // room for its widest cell; never below min
  Fit fit;
  std::uint8_t keep_rank;
};

// A column drawn: which one (its index in the table), where and how wide.
struct ColumnSpan {
  std::size_t index = 0;
  core::Field key{};
  std::uint16_t x = 0, width = 0;
  bool operator==(const ColumnSpan&) const = default;
};

// The columns drawn, left to right, one blank cell apart.
struct ShownColumns {
  std::array<ColumnSpan, MAX_COLUMNS> spans{};
  std::size_t count = 0;

  std::span<const ColumnSpan> shown() const { return {spans.data(), count}; }
  bool operator==(const ShownColumns&) const = default;
};

// The columns that fit a line of `width` cells from `x`: every value column
// as wide as it wants, name columns at least at their minimum; where they do
// not all fit, columns leave by rank, lowest first. The room left over widens
// the name columns, the rightmost first, up to what they want.
ShownColumns fit_columns(std::span<const ColumnNeed> needs, std::uint16_t x, std::uint16_t width);

// The text of a cell `width` cells wide: a space, then the text aligned in
// the rest, a name too long for it shortened to end in "…". `out` holds it.
void place_cell(std::string& out, const CellText& cell, Align align, std::uint16_t width);

template <std::size_t N>
using RowCells = std::array<CellText, N>;

// One record's cells, by its table's cell rules, each measured.
template <class Row, std::size_t N>
RowCells<N> cells_of(const std::array<Column<Row>, N>& columns, const Row& row,
                     const RowSide& side = {}) {
  RowCells<N> out;
  for (std::size_t i = 0; i < N; ++i) {
    out[i] = columns[i].side_cell ? columns[i].side_cell(side) : columns[i].cell(row);
    out[i].cells = term::display_width(out[i].text);
  }
  return out;
}

// The columns of a table shown on a line with these rows' cells, on a tab
// ordered by the field `order` (none for a list shown as received).
template <class Row, std::size_t N>
ShownColumns choose_columns(const std::array<Column<Row>, N>& columns,
                            std::span<const RowCells<N>> rows, std::uint16_t x,
                            std::uint16_t width, std::optional<core::Field> order) {
  static_assert(N <= MAX_COLUMNS);
  std::array<ColumnNeed, N> needs;
  for (std::size_t i = 0; i < N; ++i) {
    const Column<Row>& c = columns[i];
    std::size_t widest = 0;
    for (const RowCells<N>& row : rows) widest = std::max(widest, row[i].cells);
    needs[i] = {c.key, c.min_width, std::max<std::size_t>(c.min_width, 1 + widest), c.fit,
                c.rank_in(order)};
  }
  return fit_columns(needs, x, width);
}

// Whether a table's columns are well formed: headers within their minimum
// width, room in a shortened name for a character and the "…", ranks unique
// (a rank taken on a tab among them), one cell rule each.
template <class Row, std::size_t N>
constexpr bool columns_well_formed(const std::array<Column<Row>, N>& columns) {
  for (std::size_t i = 0; i < N; ++i) {
    const Column<Row>& c = columns[i];
    if (c.header.size() > c.min_width) return false;
    if (c.fit == Fit::Shorten && c.min_width < 3) return false;
    if ((c.cell == nullptr) == (c.side_cell == nullptr)) return false;
    for (std::size_t j = 0; j < N; ++j) {
      if (j < i && columns[j].keep_rank == c.keep_rank) return false;
      if (c.ranks_up_by && j != i && columns[j].keep_rank == c.rank_there) return false;
    }
  }
  return N <= MAX_COLUMNS;
}

}  // namespace tickvane::ui
