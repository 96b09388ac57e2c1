#include "ui/pointer.hpp"

#include <algorithm>

#include "ui/layout.hpp"
#include "ui/record_box.hpp"
#include "ui/tab_bar.hpp"
#include "ui/table.hpp"

namespace tickvane::ui {

namespace {

using term::MouseKind;

bool contains(term::Rect r, std::uint16_t x, std::uint16_t y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

bool within(std::uint16_t x, std::uint16_t from, std::uint16_t width) {
  return x >= from && x < from + width;
}

bool is_wheel(const term::MouseEvent& e) {
  return e.kind == MouseKind::ScrollUp || e.kind == MouseKind::ScrollDown;
}

std::optional<core::Pointer> tab_at(const TableLayout& t, std::uint16_t x, const core::App& app) {
  const TabBarLayout bar =
      tab_bar_layout(t.tab_bar, app.tab, search_indicator(app), !app.watch.empty());
  for (std::size_t i = 0; i < bar.captions.size(); ++i)
    if (within(x, bar.captions[i].x, bar.captions[i].width)) return core::Pointer{core::Gesture::ClickTab, i};
  return std::nullopt;
}

// The row under (x, y): its symbol cell, or any other place on its line;
// none while the help covers the table.
std::optional<core::Pointer> row_at(const TableLayout& t, std::uint16_t x, std::uint16_t y,
                                    const core::App& app) {
  if (app.help_open) return std::nullopt;
  const RowWindow window = row_window(app.scroll, app.total_rows(), t.rows.height);
  const std::uint64_t row = window.start + (y - t.rows.y);
  if (row >= window.end) return std::nullopt;
  const ShownColumns columns = table_columns(app, t);  // shown() views into it
  const bool on_symbol = std::any_of(columns.shown().begin(), columns.shown().end(), [&](const ColumnSpan& s) {
    return s.key == core::Field::Sym && within(x, s.x, s.width);
  });
  return core::Pointer{on_symbol ? core::Gesture::ClickSymbol : core::Gesture::ClickRow,
                       static_cast<std::size_t>(row)};
}

// The column whose header is under x, when the tab can be ordered by it.
std::optional<core::Pointer> header_at(const TableLayout& t, std::uint16_t x, const core::App& app) {
  if (app.help_open) return std::nullopt;
  const ShownColumns columns = table_columns(app, t);
  for (const ColumnSpan& span : columns.shown())
    if (within(x, span.x, span.width) && core::orders(span.key))
      return core::Pointer{core::Gesture::ClickHeader, static_cast<std::size_t>(span.key)};
  return std::nullopt;
}

}  // namespace

bool may_point(const term::MouseEvent& event) {
  return is_wheel(event) ||
         (event.kind == MouseKind::Down && event.button == term::MouseButton::Left);
}

std::optional<core::Pointer> point_at(const term::MouseEvent& event, term::Rect screen,
                                      const core::App& app) {
  if (!may_point(event)) return std::nullopt;
  const TableLayout t = screen_layout(screen).table;
  const std::uint16_t x = event.column, y = event.row;
  if (is_wheel(event)) {
    if (!contains(t.header, x, y) && !contains(t.rows, x, y)) return std::nullopt;
    return core::Pointer{event.kind == MouseKind::ScrollUp ? core::Gesture::WheelUp
                                                          : core::Gesture::WheelDown};
  }
  // Over a symbol's box, a click inside does nothing and one beside it closes it.
  if (!app.record.empty() && !app.help_open) {
    if (contains(record_box(app, t), x, y)) return std::nullopt;
    return core::Pointer{core::Gesture::ClickOutside};
  }
  if (contains(t.tab_bar, x, y)) return tab_at(t, x, app);
  if (contains(t.header, x, y)) return header_at(t, x, app);
  if (contains(t.rows, x, y)) return row_at(t, x, y, app);
  return std::nullopt;
}

}  // namespace tickvane::ui
