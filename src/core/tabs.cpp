#include "core/tabs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "core/text.hpp"

namespace tickvane {

bool no_filter(const SymbolRow&) { return true; }
bool gainers_filter(const SymbolRow& row) { return row.chg && *row.chg > 0; }
bool losers_filter(const SymbolRow& row) { return row.chg && *row.chg < 0; }
bool hod_filter(const SymbolRow& row) { return row.hodc != 0; }

const std::array<TabDef, 8> TABS = {{
    {"1:Volume", no_filter, SortField::vol, false, false},
    {"2:Gainers", gainers_filter, SortField::chg, false, false},
    {"3:Losers", losers_filter, SortField::chg, true, false},
    {"4:Gaps", no_filter, SortField::gap, false, true},
    {"5:Active", no_filter, SortField::tc, false, false},
    {"6:HOD", hod_filter, SortField::hodc, false, false},
    {"7:Vol/Min", no_filter, SortField::vpm, false, false},
    {"8:All", no_filter, SortField::sym, true, false},
}};

namespace {

// Whether the upper-cased form of an ASCII text contains query. Saves building
// the upper-cased copy for the common case of plain ASCII names.
bool ascii_upper_contains(std::string_view text, std::string_view query) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; };
  return std::search(text.begin(), text.end(), query.begin(), query.end(),
                     [&](char t, char q) { return upper(t) == q; }) != text.end();
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool name_contains(std::string_view name, std::string_view query) {
  if (is_ascii(name)) return ascii_upper_contains(name, query);
  return to_upper_full(name).find(query) != std::string::npos;
}

// A kept record with its sort key and its position in the walk of symbol_map,
// which breaks ties so that any sort gives the order of a stable sort.
template <class Key>
struct Entry {
  Key key;
  std::size_t index;
  const SymbolRow* row;
};

double optional_key(const std::optional<double>& value, bool by_magnitude) {
  double v = value.value_or(0.0);
  return by_magnitude ? std::fabs(v) : v;
}

// Orders the kept records by key (reversed when descending), ties by index, and
// copies out the first max_rows of them. Only that many are fully sorted.
template <class Key, class KeyOf>
std::vector<SymbolRow> ordered_top(const std::vector<const SymbolRow*>& kept, KeyOf key_of,
                                   bool ascending, std::uint64_t max_rows) {
  std::vector<Entry<Key>> entries;
  entries.reserve(kept.size());
  for (std::size_t i = 0; i < kept.size(); ++i) entries.push_back({key_of(*kept[i]), i, kept[i]});

  auto before = [ascending](const Entry<Key>& a, const Entry<Key>& b) {
    if (a.key < b.key) return ascending;
    if (b.key < a.key) return !ascending;
    return a.index < b.index;
  };
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(max_rows, entries.size()));
  if (count < entries.size()) {
    std::partial_sort(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(count),
                      entries.end(), before);
  } else if (entries.size() > 1) {
    std::sort(entries.begin(), entries.end(), before);
  }

  std::vector<SymbolRow> rows;
  rows.reserve(count);
  for (std::size_t i = 0; i < count; ++i) rows.push_back(*entries[i].row);
  return rows;
}

std::vector<SymbolRow> ordered_top(const TabDef& def, const std::vector<const SymbolRow*>& kept,
                                   std::uint64_t max_rows) {
  const bool asc = def.ascending;
  switch (def.sort_field) {
    case SortField::vol:
      return ordered_top<std::int64_t>(kept, [](const SymbolRow& r) { return r.vol; }, asc, max_rows);
    case SortField::tc:
      return ordered_top<std::int64_t>(kept, [](const SymbolRow& r) { return r.tc; }, asc, max_rows);
    case SortField::vpm:
      return ordered_top<std::int64_t>(kept, [](const SymbolRow& r) { return r.vpm; }, asc, max_rows);
    case SortField::hodc:
      return ordered_top<std::uint32_t>(kept, [](const SymbolRow& r) { return r.hodc; }, asc,
                                        max_rows);
    case SortField::chg:
    case SortField::gap: {
      const bool magnitude = def.by_magnitude;
      const bool is_chg = def.sort_field == SortField::chg;
      auto key = [=](const SymbolRow& r) { return optional_key(is_chg ? r.chg : r.gap, magnitude); };
      return ordered_top<double>(kept, key, asc, max_rows);
    }
    case SortField::sym:
      // string_view compares bytes as unsigned values, a prefix first.
      return ordered_top<std::string_view>(
          kept, [](const SymbolRow& r) { return std::string_view(r.sym); }, asc, max_rows);
  }
  return {};
}

// Calls visit(row) for every record of the current symbol tab, in map order.
template <class Visit>
void for_each_kept(const App& app, const TabDef& def, Visit visit) {
  const std::string query = to_upper_full(app.search_query);
  for (const auto& [sym, row] : app.symbol_map) {
    if (def.filter(row) && row.last > 0 && matches_search(query, row.sym, row.name)) visit(row);
  }
}

}  // namespace

bool matches_search(std::string_view query, std::string_view sym,
                    const std::optional<std::string>& name) {
  if (query.empty()) return true;
  if (sym.find(query) != std::string_view::npos) return true;
  return name && name_contains(*name, query);
}

std::vector<SymbolRow> App::get_rows() const {
  if (tab >= TABS.size()) return {};
  const TabDef& def = TABS[tab];
  std::vector<const SymbolRow*> kept;
  kept.reserve(symbol_map.size());
  for_each_kept(*this, def, [&](const SymbolRow& row) { kept.push_back(&row); });
  return ordered_top(def, kept, max_rows);
}

std::vector<AhRow> ah_view(const App& app) {
  const std::string query = to_upper_full(app.search_query);
  std::vector<AhRow> rows;
  for (const AhRow& row : app.ah_rows)
    if (matches_search(query, row.sym, row.name)) rows.push_back(row);
  return rows;
}

std::size_t App::total_rows() const {
  std::size_t count = 0;
  if (tab >= TABS.size()) {
    const std::string query = to_upper_full(search_query);
    for (const AhRow& row : ah_rows) count += matches_search(query, row.sym, row.name) ? 1 : 0;
    return count;
  }
  for_each_kept(*this, TABS[tab], [&](const SymbolRow&) { ++count; });
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, max_rows));
}

}  // namespace tickvane
