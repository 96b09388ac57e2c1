/*
 * Turns a column and direction into one integer per record, so that comparing two rows is mostly
 * comparing two numbers, with the symbol settling ties. The stepping and clicking functions build
 * on the order now shown: each returns a new value and changes no state. Symbol rows and
 * after-hours rows share the same templates.
 */
#include "core/order.hpp"

#include <algorithm>
#include <limits>
#include <span>

namespace tickvane::core {

namespace {

std::span<const Field> columns_of(const TabDef& tab) {
  if (tab.kind == TabKind::AfterHours) return AFTER_HOURS_COLUMNS;
  return SYMBOL_COLUMNS;
}

// Descending order inverts the bits, so ascending comparison serves both directions: of keys 5 and
// 9, ~9 is the smaller and 9 comes first. A missing value skips the inversion, which keeps it
// last.
template <class Row>
std::uint64_t key_of(const Order& order, const Row& row) {
  const std::optional<std::uint64_t> key = field_key(row, order.field, order.by_magnitude);
  if (!key) return std::numeric_limits<std::uint64_t>::max();
  return order.descending ? ~*key : *key;
}

template <class Row>
bool before(const Order& order, const Row& a, const Row& b) {
  const std::uint64_t ka = key_of(order, a), kb = key_of(order, b);
  if (ka != kb) return ka < kb;
  // Ties run A to Z even when descending, except in an order by symbol, which must reverse them
  // too.
  return order.field == Field::Sym && order.descending ? b.sym < a.sym : a.sym < b.sym;
}

}  // namespace

std::optional<Order> own_order(const TabDef& tab) {
  if (tab.kind != TabKind::Symbols) return std::nullopt;
  return Order{tab.sort_field, !tab.ascending, tab.by_magnitude};
}

std::optional<Order> shown_order(const ChosenOrders& chosen, std::size_t tab) {
  const TabDef* def = tab_def(tab);
  if (!def) return std::nullopt;
  return chosen[tab] ? chosen[tab] : own_order(*def);
}

Order natural_order(Field field) { return {field, field != Field::Sym}; }

Order step_order(const TabDef& tab, const std::optional<Order>& from, int step) {
  const std::span<const Field> columns = columns_of(tab);
  const auto n = static_cast<std::ptrdiff_t>(columns.size());
  // n stands for no column, whether no order is given or its field is not among these columns.
  const auto at = from ? std::find(columns.begin(), columns.end(), from->field) - columns.begin() : n;
  // From no column, a step forward lands on the first and a step back on the last.
  std::ptrdiff_t i = at < n ? at : (step > 0 ? -1 : n);
  for (std::ptrdiff_t tried = 0; tried < n; ++tried) {
    // The remainder keeps the sign of a negative i, hence the added n: with 5 columns, a step back
    // from 0 gives -1, then 4.
    i = ((i + step) % n + n) % n;
    if (orders(columns[static_cast<std::size_t>(i)])) break;
  }
  return natural_order(columns[static_cast<std::size_t>(i)]);
}

Order clicked_order(const std::optional<Order>& from, Field field) {
  // Reversing keeps by_magnitude, while a click on another column starts without it.
  if (from && from->field == field) return reversed(*from);
  return natural_order(field);
}

Order reversed(Order order) {
  order.descending = !order.descending;
  return order;
}

std::uint64_t chosen_key(const Order& order, const SymbolRow& row) { return key_of(order, row); }
std::uint64_t chosen_key(const Order& order, const AhRow& row) { return key_of(order, row); }

bool chosen_before(const Order& order, const SymbolRow& a, const SymbolRow& b) {
  return before(order, a, b);
}
bool chosen_before(const Order& order, const AhRow& a, const AhRow& b) { return before(order, a, b); }

}  // namespace tickvane::core
