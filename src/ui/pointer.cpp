#include "ui/pointer.hpp"

#include <algorithm>

#include "ui/layout.hpp"
#include "ui/record_box.hpp"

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

std::optional<core::Pointer> tab_at(const TabBarLayout& bar, std::uint16_t x) {
  for (std::size_t i = 0; i < bar.captions.size(); ++i)
    if (within(x, bar.captions[i].x, bar.captions[i].width)) return core::Pointer{core::Gesture::ClickTab, i};
  return std::nullopt;
}

// The symbol drawn at line `line` of the rows, if the model has a row there.
std::optional<std::string_view> symbol_of(const TableModel& m, std::size_t line) {
  if (m.body == TableModel::Body::Symbols && line < m.symbols.size()) return m.symbols[line].sym;
  if (m.body == TableModel::Body::AfterHours && line < m.after_hours.size())
    return m.after_hours[line].sym;
  return std::nullopt;
}

// The column drawn under x, if any.
const ColumnSpan* column_at(const DrawnFrame& drawn, std::uint16_t x) {
  for (const ColumnSpan& span : drawn.hits.columns.shown())
    if (within(x, span.x, span.width)) return &span;
  return nullptr;
}

// The row under (x, y), by the symbol drawn on its line: its symbol cell, or
// any other place on its line; none while the help covers the table.
std::optional<core::Pointer> row_at(const TableLayout& t, std::uint16_t x, std::uint16_t y,
                                    const DrawnFrame& drawn) {
  const auto sym = symbol_of(drawn.model.table, y - t.rows.y);
  if (!sym) return std::nullopt;
  const ColumnSpan* column = column_at(drawn, x);
  const bool on_symbol = column && column->key == core::Field::Sym;
  return core::Pointer{on_symbol ? core::Gesture::ClickSymbol : core::Gesture::ClickRow, 0, *sym};
}

// The column whose header is under x, when the tab can be ordered by it.
std::optional<core::Pointer> header_at(std::uint16_t x, const DrawnFrame& drawn) {
  const ColumnSpan* column = column_at(drawn, x);
  if (!column || !core::orders(column->key)) return std::nullopt;
  return core::Pointer{core::Gesture::ClickHeader, static_cast<std::size_t>(column->key)};
}

}  // namespace

bool may_point(const term::MouseEvent& event) {
  return is_wheel(event) ||
         (event.kind == MouseKind::Down && event.button == term::MouseButton::Left);
}

std::optional<core::Pointer> point_at(const term::MouseEvent& event, const DrawnFrame& drawn) {
  if (!may_point(event)) return std::nullopt;
  const TableLayout t = screen_layout(drawn.model.size).table;
  const std::uint16_t x = event.column, y = event.row;
  if (is_wheel(event)) {
    if (!contains(t.header, x, y) && !contains(t.rows, x, y)) return std::nullopt;
    return core::Pointer{event.kind == MouseKind::ScrollUp ? core::Gesture::WheelUp
                                                          : core::Gesture::WheelDown};
  }
  // Over a symbol's box, a click inside does nothing and one beside it closes it.
  const TableModel& m = drawn.model.table;
  if (!m.record.empty()) {
    if (contains(drawn.hits.record_box, x, y)) return std::nullopt;
    return core::Pointer{core::Gesture::ClickOutside};
  }
  if (contains(t.tab_bar, x, y)) return tab_at(drawn.hits.bar, x);
  if (contains(t.header, x, y)) return header_at(x, drawn);
  if (contains(t.rows, x, y)) return row_at(t, x, y, drawn);
  return std::nullopt;
}

}  // namespace tickvane::ui
