#pragma once
// The tab table, filters, ordering and search of the symbol and after-hours views.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "core/records.hpp"

namespace tickvane {

enum class SortField { Vol, Chg, Gap, Tc, Hodc, Vpm, Sym };

struct TabDef {
  std::string_view label;
  bool (*filter)(const SymbolRow&);
  SortField sort_field;
  bool ascending;
  bool by_magnitude;
};

bool no_filter(const SymbolRow& row);
bool gainers_filter(const SymbolRow& row);
bool losers_filter(const SymbolRow& row);
bool hod_filter(const SymbolRow& row);

extern const std::array<TabDef, 8> TABS;
// The after-hours tab (AH_TAB) has no TABS entry: its rows are not symbols.
inline constexpr std::string_view AH_TAB_LABEL = "9:AH";

// query must already be upper-cased (to_upper_full).
bool matches_search(std::string_view query, std::string_view sym,
                    const std::optional<std::string>& name);

// The after-hours view: copies of the ah_rows that match the search, in stored order.
std::vector<AhRow> ah_view(const App& app);

}  // namespace tickvane
