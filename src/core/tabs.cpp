#include "core/tabs.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "core/sym_key.hpp"
#include "core/text.hpp"

namespace tickvane::core {

bool no_filter(const SymbolRow&) { return true; }
bool gainers_filter(const SymbolRow& row) { return row.chg && *row.chg > 0; }
bool losers_filter(const SymbolRow& row) { return row.chg && *row.chg < 0; }
bool hod_filter(const SymbolRow& row) { return row.hodc != 0; }

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Word-wide, with an overlapping last word: names vary in length, and a byte
// loop's exit mispredicts on nearly every name.
bool is_ascii(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t bits = 0, word = 0;
  if (n >= sizeof word) {
    for (std::size_t i = 0; i + sizeof word < n; i += sizeof word) {
      std::memcpy(&word, p + i, sizeof word);
      bits |= word;
    }
    std::memcpy(&word, p + n - sizeof word, sizeof word);
    bits |= word;
  } else {
    for (std::size_t i = 0; i < n; ++i) bits |= static_cast<unsigned char>(p[i]);
  }
  return (bits & 0x8080808080808080u) == 0;
}

// Whether the upper-cased form of an ASCII text contains a non-empty query,
// without building that form: memchr finds where either case of the query's
// first byte starts a candidate.
bool ascii_upper_contains(std::string_view text, std::string_view query) {
  if (query.size() > text.size()) return false;
  const char first = query.front(), first_lower = ascii_lower(first);
  const char* p = text.data();
  const char* const end = p + (text.size() - query.size() + 1);
  auto find = [&](char c, const char* until) {
    return static_cast<const char*>(std::memchr(p, c, static_cast<std::size_t>(until - p)));
  };
  while (p < end) {
    const char* upper_hit = find(first, end);
    const char* lower_hit =
        first_lower != first ? find(first_lower, upper_hit ? upper_hit : end) : nullptr;
    const char* start = lower_hit ? lower_hit : upper_hit;
    if (!start) return false;
    if (std::equal(query.begin(), query.end(), start,
                   [](char q, char t) { return ascii_upper(t) == q; }))
      return true;
    p = start + 1;
  }
  return false;
}

// Upper-casing maps an ASCII text byte for byte; other texts take the full mapping.
bool name_contains(std::string_view name, std::string_view query) {
  if (is_ascii(name)) return ascii_upper_contains(name, query);
  return to_upper_full(name).find(query) != std::string::npos;
}

// Calls visit(row) for every record of the current symbol tab, in map order.
template <class Visit>
void for_each_kept(const App& app, const TabDef& def, Visit visit) {
  const std::string query = to_upper_full(app.search_query);
  // Half the tabs keep every record, and without a search the walk need not
  // read the texts: both tests are skipped rather than made for every record.
  const bool filtering = def.filter != no_filter;
  const bool searching = !query.empty();
  for (const SymbolRow& row : app.symbol_map) {
    if ((!filtering || def.filter(row)) && row.last > 0 &&
        (!searching || matches_search(query, row.sym, row.name)))
      visit(row);
  }
}

// A kept record with its sort key. The key sits in the entry so that sorting
// rarely has to reach into the records.
template <class Key>
struct Entry {
  Key key;
  const SymbolRow* row;
};

double optional_key(const std::optional<double>& value, bool by_magnitude) {
  double v = value.value_or(0.0);
  return by_magnitude ? std::fabs(v) : v;
}

// The rows of a symbol tab: the first max_rows kept records ordered by key
// (reversed when descending), equal keys by symbol in byte order. Symbols are
// unique, so the order is total: the same market gives the same rows whatever
// order its records arrived in. When max_rows is below the
// number of records, only that many are kept in hand while walking, in a
// heap whose top is the one that would be shown last: most records lose to
// it in one comparison, and nothing is written for them.
template <class KeyOf>
std::vector<const SymbolRow*> top_rows(const App& app, const TabDef& def, KeyOf key_of) {
  using Key = decltype(key_of(std::declval<const SymbolRow&>()));
  auto before = [ascending = def.ascending](const Entry<Key>& a, const Entry<Key>& b) {
    if (a.key < b.key) return ascending;
    if (b.key < a.key) return !ascending;
    return a.row->sym < b.row->sym;  // std::string compares bytes as unsigned values
  };
  const std::size_t cap = static_cast<std::size_t>(
      std::min<std::uint64_t>(app.max_rows, app.symbol_map.size()));
  const bool bounded = cap < app.symbol_map.size();
  std::vector<Entry<Key>> entries;
  entries.reserve(cap);
  for_each_kept(app, def, [&](const SymbolRow& row) {
    Entry<Key> e{key_of(row), &row};
    if (!bounded || entries.size() < cap) {
      entries.push_back(e);
      if (bounded) std::push_heap(entries.begin(), entries.end(), before);
    } else if (cap > 0 && before(e, entries.front())) {
      std::pop_heap(entries.begin(), entries.end(), before);
      entries.back() = e;
      std::push_heap(entries.begin(), entries.end(), before);
    }
  });
  if (bounded)
    std::sort_heap(entries.begin(), entries.end(), before);
  else
    std::sort(entries.begin(), entries.end(), before);

  std::vector<const SymbolRow*> rows;
  rows.reserve(entries.size());
  for (const Entry<Key>& e : entries) rows.push_back(e.row);
  return rows;
}

}  // namespace

bool matches_search(std::string_view query, std::string_view sym,
                    const std::optional<std::string>& name) {
  if (query.empty()) return true;
  if (sym.find(query) != std::string_view::npos) return true;
  return name && name_contains(*name, query);
}

const TabDef* tab_def(std::size_t tab) { return tab < ALL_TABS.size() ? &ALL_TABS[tab] : nullptr; }

std::optional<std::size_t> tab_of_key(char32_t key) {
  for (std::size_t i = 0; i < ALL_TABS.size(); ++i)
    if (static_cast<char32_t>(ALL_TABS[i].key) == key) return i;
  return std::nullopt;
}

std::vector<SymbolRow> App::get_rows() const {
  const std::vector<const SymbolRow*> refs = row_refs();
  std::vector<SymbolRow> rows;
  rows.reserve(refs.size());
  for (const SymbolRow* row : refs) rows.push_back(*row);
  return rows;
}

std::vector<const SymbolRow*> App::row_refs() const {
  const TabDef* shown = tab_def(tab);
  if (!shown || shown->kind != TabKind::Symbols) return {};
  const TabDef& def = *shown;
  switch (def.sort_field) {
    case SortField::Vol:
      return top_rows(*this, def, [](const SymbolRow& r) { return r.vol; });
    case SortField::Tc:
      return top_rows(*this, def, [](const SymbolRow& r) { return r.tc; });
    case SortField::Vpm:
      return top_rows(*this, def, [](const SymbolRow& r) { return r.vpm; });
    case SortField::Hodc:
      return top_rows(*this, def, [](const SymbolRow& r) { return r.hodc; });
    case SortField::Chg:
      return top_rows(*this, def,
                      [&](const SymbolRow& r) { return optional_key(r.chg, def.by_magnitude); });
    case SortField::Gap:
      return top_rows(*this, def,
                      [&](const SymbolRow& r) { return optional_key(r.gap, def.by_magnitude); });
    case SortField::Sym:
      return top_rows(*this, def, [](const SymbolRow& r) { return SymKey(r.sym); });
  }
  return {};
}

std::vector<AhRow> ah_view(const App& app) {
  const std::string query = to_upper_full(app.search_query);
  std::vector<AhRow> rows;
  for (const AhRow& row : app.ah_rows)
    if (matches_search(query, row.sym, row.name)) rows.push_back(row);
  return rows;
}

std::size_t App::total_rows() const {
  const TabDef* shown = tab_def(tab);
  if (!shown) return 0;
  std::size_t count = 0;
  if (shown->kind == TabKind::AfterHours) {
    const std::string query = to_upper_full(search_query);
    for (const AhRow& row : ah_rows) count += matches_search(query, row.sym, row.name) ? 1 : 0;
    return count;
  }
  for_each_kept(*this, *shown, [&](const SymbolRow&) { ++count; });
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, max_rows));
}

}  // namespace tickvane::core
