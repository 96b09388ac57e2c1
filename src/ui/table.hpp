#pragma once
// The table region: tab bar, the symbol or after-hours table, and the footer.
#include <optional>
#include <vector>

#include "core/app.hpp"
#include "ui/columns.hpp"
#include "ui/kept_lines.hpp"
#include "ui/layout.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::ui {

// Draws the table region laid out by table_layout (the screen layout's table).
// With `kept`, lines of symbol rows made from the same values as in the frame
// before are taken from it (see KeptLines); the cells are the same. `rows`, when
// given, are the current symbol tab's rows as table_window read them under this hold.
void render_table(const core::App& app, term::Buffer& frame, const TableLayout& layout,
                  KeptLines* kept = nullptr,
                  const std::vector<const core::SymbolRow*>* rows = nullptr);

// The columns the current tab's table shows in this layout: the same choice
// render_table makes for the same App, for finding what lies under a point.
ShownColumns table_columns(const core::App& app, const TableLayout& layout);

// What of the market the table shows, as values: the rows of the current symbol tab and the
// records in its window (place and version, no table). Empty for the after-hours tab and
// the help screen, which the App's view and the after-hours list's version date.
struct TableWindow {
  std::size_t count = 0;
  std::vector<KeptLines::Record> records;
  std::uint64_t market = 0;  // the symbol map's version while a symbol's box is open
  bool operator==(const TableWindow&) const = default;
};
// `rows` gets the symbol tab's rows it read, for render_table to draw the same frame from.
TableWindow table_window(const core::App& app, const TableLayout& layout,
                         std::optional<std::vector<const core::SymbolRow*>>& rows);

}  // namespace tickvane::ui
