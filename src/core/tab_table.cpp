/*
 * Reduces a symbol record to what a tab's walk reads: whether the tab lists it, and one unsigned
 * number that sorts it there. The sort field first becomes a key that grows with its value;
 * order_key then flips it for descending tabs.
 */
#include "core/tab_table.hpp"

#include <bit>
#include <cmath>

#include "core/sym_key.hpp"

namespace tickvane::core {

bool no_filter(const SymbolRow&) { return true; }
bool gainers_filter(const SymbolRow& row) { return row.chg && *row.chg > 0; }
bool losers_filter(const SymbolRow& row) { return row.chg && *row.chg < 0; }
bool hod_filter(const SymbolRow& row) { return row.hodc != 0; }

namespace {

constexpr std::uint64_t SIGN_BIT = std::uint64_t{1} << 63;

// Unsigned order of the results is the numeric order of the values.
std::uint64_t ordered(std::int64_t value) { return static_cast<std::uint64_t>(value) ^ SIGN_BIT; }
std::uint64_t ordered(double value) {
  // Adding zero turns -0 into +0: equal values must get equal keys.
  const auto bits = std::bit_cast<std::uint64_t>(value + 0.0);
  // Negative doubles grow in bits as they fall in value, so they are complemented: -2 gives
  // 0x3FFF..., -1 gives 0x400F..., and 1 gives 0xBFF0..., above both.
  return (bits & SIGN_BIT) != 0 ? ~bits : bits | SIGN_BIT;
}

std::uint64_t ascending_key(const TabDef& def, const SymbolRow& row) {
  auto optional_value = [&](const std::optional<double>& value) {
    // A missing value ties with 0, which by magnitude in descending order comes last.
    const double v = value.value_or(0.0);
    return ordered(def.by_magnitude ? std::fabs(v) : v);
  };
  switch (def.sort_field) {
    case SortField::Vol:
      return ordered(row.vol);
    case SortField::Tc:
      return ordered(row.tc);
    case SortField::Vpm:
      return ordered(row.vpm);
    case SortField::Hodc:
      return row.hodc;
    case SortField::Chg:
      return optional_value(row.chg);
    case SortField::Gap:
      return optional_value(row.gap);
    case SortField::Sym:
      return sym_head(row.sym);
  }
  return 0;
}

}  // namespace

bool lists(const TabDef& def, const SymbolRow& row) {
  return def.kind == TabKind::Symbols && def.filter(row) && row.last > 0;
}

std::uint64_t order_key(const TabDef& def, const SymbolRow& row) {
  const std::uint64_t key = ascending_key(def, row);
  // Complementing reverses unsigned order yet keeps equal keys equal, so ties still go to the
  // symbols ascending.
  return def.ascending ? key : ~key;
}

const TabDef* tab_def(std::size_t tab) { return tab < ALL_TABS.size() ? &ALL_TABS[tab] : nullptr; }

std::optional<std::size_t> tab_of_key(char32_t key) {
  // Keys are distinct by static_assert, so the first match is the only one.
  for (std::size_t i = 0; i < ALL_TABS.size(); ++i)
    if (static_cast<char32_t>(ALL_TABS[i].key) == key) return i;
  return std::nullopt;
}

}  // namespace tickvane::core
