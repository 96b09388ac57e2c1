/*
 * Looks tabs up in the constant table, by index or by key.
 */
#include "core/tab_table.hpp"

namespace tickvane::core {

const TabDef* tab_def(std::size_t tab) { return tab < ALL_TABS.size() ? &ALL_TABS[tab] : nullptr; }

std::optional<std::size_t> tab_of_key(char32_t key) {
  // Keys are distinct (well_formed()), so the first match is the only one.
  for (std::size_t i = 0; i < ALL_TABS.size(); ++i)
    if (static_cast<char32_t>(ALL_TABS[i].key) == key) return i;
  return std::nullopt;
}

}  // namespace tickvane::core
