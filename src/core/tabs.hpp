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

// The after-hours view: copies of the ah_rows that match the search, in stored
// order, but the one whose symbol is the search text first; while paused, the
// held symbols instead.
std::vector<AhRow> ah_view(const App& app);

}  // namespace tickvane::core
