#include "core/tab_table.hpp"

namespace tickvane::core {

bool no_filter(const SymbolRow&) { return true; }
bool gainers_filter(const SymbolRow& row) { return row.chg && *row.chg > 0; }
bool losers_filter(const SymbolRow& row) { return row.chg && *row.chg < 0; }
bool hod_filter(const SymbolRow& row) { return row.hodc != 0; }

bool lists(const TabDef& def, const SymbolRow& row) {
  return def.kind == TabKind::Symbols && def.filter(row) && row.last > 0;
}

std::uint64_t order_key(const TabDef& def, const SymbolRow& row) {
  // In a tab's own order an absent percentage counts as 0.
  const std::uint64_t key =
      field_key(row, def.sort_field, def.by_magnitude).value_or(ordered_key(0.0));
  return def.ascending ? key : ~key;
}

const TabDef* tab_def(std::size_t tab) { return tab < ALL_TABS.size() ? &ALL_TABS[tab] : nullptr; }

std::optional<std::size_t> tab_of_key(char32_t key) {
  for (std::size_t i = 0; i < ALL_TABS.size(); ++i)
    if (static_cast<char32_t>(ALL_TABS[i].key) == key) return i;
  return std::nullopt;
}

}  // namespace tickvane::core
