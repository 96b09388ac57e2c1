#pragma once
// The table region: tab bar, the symbol or after-hours table (or the help),
// and the footer, drawn from what it shows as values.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/bindings.hpp"
#include "core/order.hpp"
#include "core/records.hpp"
#include "ui/columns.hpp"
#include "ui/layout.hpp"
#include "ui/record_box.hpp"
#include "ui/tab_bar.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::ui {

// Everything the table region shows, taken from the App under the lock: the
// tab bar's inputs, copies of the records in the window, the footer's inputs.
// Two equal models draw the same region.
struct TableModel {
  enum class Body : std::uint8_t { Symbols, AfterHours, Help };
  std::size_t tab = 0;
  Body body = Body::Symbols;
  bool search_mode = false;
  std::string search_query;
  std::uint64_t scroll = 0;  // the table's or the help's, unclamped, as the footer shows it
  std::uint64_t count = 0;   // rows of the tab, or lines of the help
  std::optional<core::Order> order;  // the one the tab shows, if any: its column is marked
  // The window's records, top to bottom: symbol rows or after-hours rows by the body.
  std::vector<core::SymbolRow> symbols;
  std::vector<core::AhRow> after_hours;
  // Beside each symbol row: what it shows besides the record's values.
  std::vector<RowSide> sides;
  bool stale = false;  // the feed is not open: the rows are drawn in DarkGray
  // Why the tab shows no row, said in its first line; empty while it has rows or for the help.
  std::string empty_reason;
  bool watching = false;  // the watch list holds a symbol: its tab is on the bar
  // The symbol whose whole record a box shows over the table (empty: none),
  // what the box shows as of this frame and its first line shown.
  std::string record;
  RecordShown record_shown;
  std::uint64_t record_scroll = 0;
  std::uint8_t mode = core::NORMAL;
  bool paused = false;
  bool alert = false;
  std::string copied;
  bool operator==(const TableModel&) const = default;
};

// When what a table model shows changes with the clock alone.
struct TableDates {
  std::optional<core::FeedClock::time_point> marks_end;  // a cell's mark ends
  std::optional<core::FeedClock::time_point> ago_moves;  // a HOD@ text moves on, where shown
};

// The lock held: what the region laid out by table_layout shows at `now`,
// and, with `dates`, when that changes with the clock alone.
TableModel table_model(const core::App& app, const TableLayout& layout,
                       core::FeedClock::time_point now, TableDates* dates = nullptr);

// Where a drawn region's clickable parts lie: the tab captions, the columns
// of the table (none for the help) and a symbol's box (empty: none drawn).
struct TableHits {
  TabBarLayout bar;
  ShownColumns columns;
  term::Rect record_box{};
};

// The rows strip's lines as the last frame drew them, by place: each line's
// formatted texts and, with the columns and the rectangle they were drawn in,
// its cells. They belong to that frame's model: a line is taken only where the
// model drawn now holds an equal record in the same place, and its cells only
// where they would be drawn in the same rectangle and columns.
struct KeptRows {
  struct Line {
    std::vector<CellText> texts;
    term::Rect line{};
    ShownColumns columns;
    bool stale = false;
    std::vector<term::Cell> cells;
  };
  std::vector<Line> symbols;
  std::vector<Line> after_hours;
};

// One column as the help tells it: its header word and what it means. Every
// column of the symbol and after-hours tables, each once, in the help's order.
struct ColumnHelp {
  std::string_view name;
  std::string_view meaning;
};
std::vector<ColumnHelp> column_help();

// How a tab ordered by a field is told ("volume", "change"); empty for a
// field no words are kept for.
std::string_view ordered_by(core::Field key);

// Draws the region. With `before` (the model drawn last) and `kept` (what
// drawing it kept, updated here), lines that show the same are copied instead
// of formatted and drawn again; the cells are the same either way.
TableHits render_table(const TableModel& model, term::Buffer& frame, const TableLayout& layout,
                       const TableModel* before = nullptr, KeptRows* kept = nullptr);

}  // namespace tickvane::ui
