#pragma once
// The symbol and after-hours views of the tabs, and the search.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/records.hpp"
#include "core/tab_table.hpp"

namespace tickvane::core {

// query must already be upper-cased (to_upper_full).
bool matches_search(std::string_view query, std::string_view sym,
                    const std::optional<std::string>& name);

// The after-hours view: the ah_rows that match the search, in place and in
// stored order, but the one whose symbol is the search text first; while
// paused, the held symbols instead. Valid while the lock is held.
std::vector<const AhRow*> ah_refs(const App& app);

// The tabs (indexes of ALL_TABS, in the bar's order) whose rows, without a
// search, hold this symbol now: within a symbol tab's first max_rows, in the
// after-hours list or in the watch list.
std::vector<std::size_t> tabs_showing(const App& app, std::string_view sym);

}  // namespace tickvane::core
