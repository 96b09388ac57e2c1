#include "core/tabs.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>

#include "core/filter.hpp"
#include "core/text.hpp"
#include "core/watch.hpp"

namespace tickvane::core {

namespace {

char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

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

// Upper-casing maps an ASCII text byte for byte; other texts take the full
// mapping, which the symbol map keeps as `upper` for the records it holds.
bool name_contains(std::string_view name, std::string_view upper, std::string_view query) {
  if (!upper.empty()) return upper.find(query) != std::string_view::npos;
  if (is_ascii(name)) return ascii_upper_contains(name, query);
  return to_upper_full(name).find(query) != std::string::npos;
}

bool search_matches(std::string_view query, std::string_view sym,
                    const std::optional<std::string>& name, std::string_view upper_name) {
  if (query.empty()) return true;
  if (sym.find(query) != std::string_view::npos) return true;
  return name && name_contains(*name, upper_name, query);
}

// What narrows a tab beyond its own filter: the search line's text, upper-cased
// for the search rule, and its conditions.
struct Narrowing {
  const std::string& query;
  const std::vector<Condition>& conditions;

  explicit Narrowing(const SearchFilter& filter) : query(filter.query), conditions(filter.conditions) {}
  bool keeps_all() const { return query.empty() && conditions.empty(); }
  // upper_name: the name upper-cased when the symbol map keeps it so, else empty.
  template <class Row>
  bool keeps(const Row& row, std::string_view upper_name = {}) const {
    return search_matches(query, row.sym, row.name, upper_name) && passes(conditions, row);
  }
};

// Calls visit(position) for every record that the symbol tab keeps and
// whose order key is at most `limit`, in map order; visit may lower the
// limit as it goes. Without a search the walk reads a few bytes per record
// and never the record itself, and most records fail on their key alone.
template <class Visit>
void for_each_kept(const App& app, std::size_t tab, const Narrowing& narrowing,
                   const std::uint64_t* keys, const std::uint64_t& limit, Visit visit) {
  const SymbolMap& map = app.symbol_map;
  const SymbolMap::TabBits* const listed = map.listed_by().data();
  const std::size_t size = map.size();
  const auto bit = static_cast<SymbolMap::TabBits>(1u << tab);
  const bool narrowed = !narrowing.keeps_all();
  // Once the heap is full most keys are past the limit: a block of them is
  // passed over on one test that the compiler can run side by side.
  constexpr std::size_t BLOCK = 32;
  for (std::size_t start = 0; start < size; start += BLOCK) {
    const std::size_t end = std::min(size, start + BLOCK);
    if (end - start == BLOCK) {
      bool any = false;
      for (std::size_t i = start; i < end; ++i) any |= keys[i] <= limit;
      if (!any) continue;
    }
    for (std::size_t i = start; i < end; ++i)
      if (keys[i] <= limit && (listed[i] & bit) != 0 &&
          (!narrowed || narrowing.keeps(map[i], map.upper_name(i))))
        visit(i);
  }
}

// A kept record by position, with its order key beside it so that choosing
// and sorting rarely reach into the map.
struct Entry {
  std::uint64_t key;
  std::size_t position;
};

// The position of the record whose symbol is the search text, when the tab
// lists it: that row comes first, whatever the tab's order says.
std::optional<std::size_t> exact_match(const App& app, std::size_t tab, const Narrowing& narrowing) {
  if (narrowing.query.empty()) return std::nullopt;
  const SymbolMap& map = app.symbol_map;
  const SymbolRow* row = map.find(narrowing.query);
  if (!row || !passes(narrowing.conditions, *row)) return std::nullopt;
  const auto position = static_cast<std::size_t>(row - &map[0]);
  if ((map.listed_by()[position] & (1u << tab)) == 0) return std::nullopt;
  return position;
}

// The rows of a symbol tab: the first max_rows kept records by order key,
// equal keys by symbol in byte order. Symbols are unique, so the order is
// total: the same market gives the same rows whatever order its records
// arrived in. When max_rows is below the number of records, only that many
// are kept in hand while walking, in a heap whose top is the one that would
// be shown last: most records lose to it on their key alone, and nothing is
// written for them. A record whose symbol is the search text comes first and
// takes one of the places. `keys` are the records' order keys, by position;
// with `symbols_descend`, equal keys order their symbols Z to A.
std::vector<const SymbolRow*> top_rows(const App& app, std::size_t tab, const std::uint64_t* keys,
                                       bool symbols_descend) {
  const SymbolMap& map = app.symbol_map;
  auto before = [&](const Entry& a, const Entry& b) {
    if (a.key != b.key) return a.key < b.key;
    return symbols_descend ? map.symbol_before(b.position, a.position)
                           : map.symbol_before(a.position, b.position);
  };
  std::size_t cap = static_cast<std::size_t>(std::min<std::uint64_t>(app.max_rows, map.size()));
  if (cap == 0) return {};
  const Narrowing narrowing(app.search_filter());
  std::vector<const SymbolRow*> rows;
  const std::optional<std::size_t> exact = exact_match(app, tab, narrowing);
  if (exact) {
    rows.push_back(&map[*exact]);
    if (--cap == 0) return rows;
  }
  const bool bounded = cap < map.size();
  std::vector<Entry> entries;
  entries.reserve(cap);
  // Once the heap is full, only a key up to its top's can still enter.
  std::uint64_t limit = std::numeric_limits<std::uint64_t>::max();
  for_each_kept(app, tab, narrowing, keys, limit, [&](std::size_t i) {
    if (i == exact) return;
    if (!bounded || entries.size() < cap) {
      entries.push_back({keys[i], i});
      if (bounded) std::push_heap(entries.begin(), entries.end(), before);
    } else if (before({keys[i], i}, entries.front())) {
      std::pop_heap(entries.begin(), entries.end(), before);
      entries.back() = {keys[i], i};
      std::push_heap(entries.begin(), entries.end(), before);
    }
    if (bounded && entries.size() == cap) limit = entries.front().key;
  });
  if (bounded)
    std::sort_heap(entries.begin(), entries.end(), before);
  else
    std::sort(entries.begin(), entries.end(), before);

  rows.reserve(rows.size() + entries.size());
  for (const Entry& e : entries) rows.push_back(&map[e.position]);
  return rows;
}

// A symbol tab's order keys by position, as the map files them for the tab's
// own order or as worked out for the order chosen on it; with
// `symbols_descend`, equal keys order their symbols Z to A.
struct TabKeys {
  const std::uint64_t* keys = nullptr;
  bool symbols_descend = false;
};

TabKeys tab_keys(const App& app, std::size_t tab) {
  const std::optional<Order>& chosen = app.orders[tab];
  if (!chosen) return {app.symbol_map.order_keys(tab).data()};
  return {app.symbol_map.chosen_keys(*chosen).data(), chosen->field == Field::Sym && chosen->descending};
}

// Whether the record at `position` is among a symbol tab's first max_rows
// rows without a search: the tab lists it, and fewer than max_rows listed
// records come before it.
bool among_top(const App& app, std::size_t tab, std::size_t position) {
  const SymbolMap& map = app.symbol_map;
  const auto bit = static_cast<SymbolMap::TabBits>(1u << tab);
  if ((map.listed_by()[position] & bit) == 0) return false;
  const TabKeys order = tab_keys(app, tab);
  std::uint64_t ahead = 0;
  for (std::size_t i = 0; i < map.size(); ++i) {
    if (i == position || (map.listed_by()[i] & bit) == 0) continue;
    const bool before = order.keys[i] != order.keys[position]
                            ? order.keys[i] < order.keys[position]
                            : map.symbol_before(i, position) != order.symbols_descend;
    ahead += before ? 1 : 0;
  }
  return ahead < app.max_rows;
}

// The watch list's rows: each symbol's record, or the record of its symbol
// alone while the market has none; narrowed by the search line, in the list's
// order or, with an order chosen, in that, the symbols without a record last.
std::vector<const SymbolRow*> watch_rows(const App& app) {
  const Narrowing narrowing(app.search_filter());
  std::vector<const SymbolRow*> rows;
  for (const SymbolRow& blank : app.watch) {
    const SymbolRow* held = app.symbol_map.find(blank.sym);
    const SymbolRow* row = held ? held : &blank;
    const std::string_view upper = held ? app.symbol_map.upper_name(app.symbol_map.position_of(*held)) : "";
    if (narrowing.keeps_all() || narrowing.keeps(*row, upper)) rows.push_back(row);
  }
  if (const std::optional<Order>& chosen = app.orders[WATCH_TAB]) {
    const auto in_market = [&](const SymbolRow* r) { return app.symbol_map.holds(*r); };
    std::stable_sort(rows.begin(), rows.end(), [&](const SymbolRow* a, const SymbolRow* b) {
      if (in_market(a) != in_market(b)) return in_market(a);
      return chosen_before(*chosen, *a, *b);
    });
  }
  return rows;
}

// The held symbols still listed, in the order they were held.
template <class Row, class Find>
std::vector<const Row*> held_rows(const App& app, Find find) {
  std::vector<const Row*> rows;
  rows.reserve(app.held.size());
  for (const std::string& sym : app.held)
    if (const Row* row = find(sym)) rows.push_back(row);
  return rows;
}

const AhRow* find_after_hours(const App& app, std::string_view sym) {
  for (const AhRow& row : app.ah_rows)
    if (row.sym == sym) return &row;
  return nullptr;
}

}  // namespace

bool matches_search(std::string_view query, std::string_view sym,
                    const std::optional<std::string>& name) {
  return search_matches(query, sym, name, {});
}

std::vector<const SymbolRow*> App::row_refs() const {
  const TabDef* shown = tab_def(tab);
  if (!shown || shown->kind == TabKind::AfterHours) return {};
  if (paused)
    return held_rows<SymbolRow>(*this, [&](const std::string& sym) { return symbol_map.find(sym); });
  if (shown->kind == TabKind::Watch) return watch_rows(*this);
  const TabKeys order = tab_keys(*this, tab);
  return top_rows(*this, tab, order.keys, order.symbols_descend);
}

std::vector<std::size_t> tabs_showing(const App& app, std::string_view sym) {
  std::vector<std::size_t> out;
  const SymbolRow* row = app.symbol_map.find(sym);
  for (std::size_t tab : BAR_ORDER) {
    bool shows = false;
    switch (ALL_TABS[tab].kind) {
      case TabKind::AfterHours:
        shows = std::any_of(app.ah_rows.begin(), app.ah_rows.end(),
                            [&](const AhRow& r) { return r.sym == sym; });
        break;
      case TabKind::Watch:
        shows = watches(app, sym);
        break;
      case TabKind::Symbols:
        shows = row && among_top(app, tab, app.symbol_map.position_of(*row));
        break;
    }
    if (shows) out.push_back(tab);
  }
  return out;
}

std::vector<const AhRow*> ah_refs(const App& app) {
  if (app.paused)
    return held_rows<AhRow>(app, [&](const std::string& sym) { return find_after_hours(app, sym); });
  const Narrowing narrowing(app.search_filter());
  std::vector<const AhRow*> rows;
  for (const AhRow& row : app.ah_rows)
    if (narrowing.keeps(row)) rows.push_back(&row);
  if (const std::optional<Order>& chosen = app.orders[AH_TAB])
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const AhRow* a, const AhRow* b) { return chosen_before(*chosen, *a, *b); });
  // The row whose symbol is the search text comes first, as on the symbol tabs.
  std::stable_partition(rows.begin(), rows.end(), [&](const AhRow* row) {
    return !narrowing.query.empty() && row->sym == narrowing.query;
  });
  return rows;
}

std::size_t App::total_rows() const {
  const TabDef* shown = tab_def(tab);
  if (!shown) return 0;
  if (shown->kind == TabKind::AfterHours) return ah_refs(*this).size();
  // Without a search or a hold the map has counted them already: a key that
  // scrolls costs no walk over the market.
  if (!paused && shown->kind == TabKind::Symbols && search_filter().keeps_all())
    return static_cast<std::size_t>(std::min<std::uint64_t>(symbol_map.listed_count(tab), max_rows));
  return row_refs().size();
}

}  // namespace tickvane::core
