#pragma once
// The order of a tab's rows as a value: the tab's own, or one the user chose
// by column, and the steps from one to another that keys and clicks take.
#include <array>
#include <cstdint>
#include <optional>

#include "core/fields.hpp"
#include "core/records.hpp"
#include "core/tab_table.hpp"

namespace tickvane::core {

struct Order {
  Field field = Field::Sym;
  bool descending = false;
  bool by_magnitude = false;  // a percentage by its size, up or down
  bool operator==(const Order&) const = default;
};

// The order chosen on each tab, by index of ALL_TABS; none keeps the tab's own.
using ChosenOrders = std::array<std::optional<Order>, ALL_TABS.size()>;

// A tab's own order; none for a list shown as received.
std::optional<Order> own_order(const TabDef& tab);

// The order a tab shows: the one chosen on it, else its own.
std::optional<Order> shown_order(const ChosenOrders& chosen, std::size_t tab);

// The order a column is first put in: largest first, symbols A to Z.
Order natural_order(Field field);

// The order by the next (step 1) or previous (step -1) column of the tab's
// table that can order, from the column of `from`, wrapping around; from
// none (or a field no column shows), the first or the last such column.
Order step_order(const TabDef& tab, const std::optional<Order>& from, int step);

// The order a click on a column's header asks for: that column, or, when it
// already orders the tab, the reverse.
Order clicked_order(const std::optional<Order>& from, Field field);

Order reversed(Order order);

// A record's place in a chosen order as one number: a smaller key comes
// first, and records without a value for the field come last either way.
// Equal keys leave the order to the symbols (in the order's direction when
// it is by symbol).
std::uint64_t chosen_key(const Order& order, const SymbolRow& row);
std::uint64_t chosen_key(const Order& order, const AhRow& row);

// Whether a comes before b in a chosen order, equal keys by symbol.
bool chosen_before(const Order& order, const SymbolRow& a, const SymbolRow& b);
bool chosen_before(const Order& order, const AhRow& a, const AhRow& b);

}  // namespace tickvane::core
