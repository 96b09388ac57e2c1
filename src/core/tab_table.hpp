#pragma once
// The tab table: every tab's key, captions and what it lists, the four
// filters, and a record's place in each symbol tab's order.
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/fields.hpp"
#include "core/records.hpp"

namespace tickvane::core {

inline bool no_filter(const SymbolRow&) { return true; }
inline bool gainers_filter(const SymbolRow& row) { return row.chg && *row.chg > 0; }
inline bool losers_filter(const SymbolRow& row) { return row.chg && *row.chg < 0; }
inline bool hod_filter(const SymbolRow& row) { return row.hodc != 0; }

// What a tab lists: symbol records through its filter and order, the
// after-hours list as received, or the symbols of the watch list in its order.
enum class TabKind { Symbols, AfterHours, Watch };

// One tab: the key that selects it, its caption in the tab bar ("[1:Volume]",
// or "[1:Vol]" where the whole bar does not fit), what it lists and the words
// that tell the reader so. The filter and order fields mean something for
// symbol tabs only.
struct TabDef {
  char key;
  std::string_view label;
  std::string_view short_label;
  TabKind kind;
  std::string_view lists_words;
  bool (*filter)(const SymbolRow&) = no_filter;
  Field sort_field = Field::Sym;
  bool ascending = false;
  bool by_magnitude = false;
};

// Every tab, in tab-bar order; App::tab is an index into it. Keys, the tab bar,
// the footer's key hint and the table drawn all follow from this one table.
inline constexpr std::array ALL_TABS = {
    TabDef{'1', "Volume", "Vol", TabKind::Symbols, "every symbol", no_filter, Field::Vol},
    TabDef{'2', "Gainers", "Gain", TabKind::Symbols, "symbols up on the day", gainers_filter, Field::Chg},
    TabDef{'3', "Losers", "Lose", TabKind::Symbols, "symbols down on the day", losers_filter, Field::Chg,
           true},
    TabDef{'4', "Gaps", "Gaps", TabKind::Symbols, "every symbol", no_filter, Field::Gap, false, true},
    TabDef{'5', "Active", "Act", TabKind::Symbols, "every symbol", no_filter, Field::Tc},
    TabDef{'6', "HOD", "HOD", TabKind::Symbols, "symbols that broke their high of day", hod_filter,
           Field::Hodc},
    TabDef{'7', "Vol/Min", "V/M", TabKind::Symbols, "every symbol", no_filter, Field::Vpm},
    TabDef{'8', "All", "All", TabKind::Symbols, "every symbol", no_filter, Field::Sym, true},
    TabDef{'9', "AH", "AH", TabKind::AfterHours, "the after-hours gainers, in the order the service sends"},
    // Drawn first, and only while the list holds a symbol (see BAR_ORDER).
    TabDef{'0', "Watch", "Watch", TabKind::Watch,
           "the watch list (--watch, w in a symbol's box), in its order; shown while it holds a symbol"},
};

namespace tabs_detail {
constexpr std::size_t count_of(TabKind kind) {
  std::size_t n = 0;
  for (const TabDef& t : ALL_TABS) n += t.kind == kind ? 1 : 0;
  return n;
}
template <std::size_t N>
constexpr std::array<TabDef, N> symbol_tabs() {
  std::array<TabDef, N> out{};
  std::size_t i = 0;
  for (const TabDef& t : ALL_TABS)
    if (t.kind == TabKind::Symbols) out[i++] = t;
  return out;
}
constexpr std::size_t index_of(TabKind kind) {
  std::size_t i = 0;
  while (ALL_TABS[i].kind != kind) ++i;
  return i;
}
// The indexes of ALL_TABS by their keys, 0 first.
constexpr std::array<std::size_t, ALL_TABS.size()> by_key() {
  std::array<std::size_t, ALL_TABS.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = i;
  for (std::size_t i = 1; i < out.size(); ++i)
    for (std::size_t j = i; j > 0 && ALL_TABS[out[j]].key < ALL_TABS[out[j - 1]].key; --j) {
      const std::size_t t = out[j];
      out[j] = out[j - 1];
      out[j - 1] = t;
    }
  return out;
}
constexpr bool well_formed() {
  for (std::size_t i = 0; i < ALL_TABS.size(); ++i) {
    const TabDef& t = ALL_TABS[i];
    if (t.label.empty() || t.short_label.empty() || t.short_label.size() > t.label.size() ||
        t.lists_words.empty())
      return false;
    for (std::size_t j = 0; j < i; ++j)
      if (ALL_TABS[j].key == t.key) return false;
  }
  return count_of(TabKind::AfterHours) == 1 && count_of(TabKind::Watch) == 1;
}
static_assert(well_formed(),
              "every tab has its own key, captions and words, one tab is the after-hours list and one the watch list");
// An order key holds only a symbol's first eight bytes, and equal keys fall
// back to the symbols in ascending order: right for an ascending symbol order only.
constexpr bool symbol_orders_ascend() {
  for (const TabDef& t : ALL_TABS)
    if (t.kind == TabKind::Symbols && t.sort_field == Field::Sym && !t.ascending) return false;
  return true;
}
static_assert(symbol_orders_ascend(), "a tab ordered by symbol lists them in ascending order");
}  // namespace tabs_detail

// The symbol tabs, in table order, and the indexes of the after-hours and watch tabs.
inline constexpr auto TABS = tabs_detail::symbol_tabs<tabs_detail::count_of(TabKind::Symbols)>();
inline constexpr std::size_t AH_TAB = tabs_detail::index_of(TabKind::AfterHours);
inline constexpr std::size_t WATCH_TAB = tabs_detail::index_of(TabKind::Watch);
// The tabs in the order the bar shows them and Tab steps through them: by key, 0 first.
inline constexpr auto BAR_ORDER = tabs_detail::by_key();

// Whether a symbol tab lists a record before any search: the tab's filter
// holds and the record has a price above 0. Inline, as order_key is: with
// the tab known when compiled, storing a record files it with no calls.
inline bool lists(const TabDef& def, const SymbolRow& row) {
  return def.kind == TabKind::Symbols && def.filter(row) && row.last > 0;
}

// A record's place in a symbol tab's order as one number: a record with a
// smaller key comes first. Equal keys leave the order to the symbols (for
// the symbol order itself, keys tell only the first eight bytes apart).
inline std::uint64_t order_key(const TabDef& def, const SymbolRow& row) {
  // In a tab's own order an absent percentage counts as 0.
  const std::uint64_t key =
      field_key(row, def.sort_field, def.by_magnitude).value_or(ordered_key(0.0));
  return def.ascending ? key : ~key;
}

// The tab of App::tab; nullptr for an index past the table.
const TabDef* tab_def(std::size_t tab);
// The index of the tab that a key selects, if any.
std::optional<std::size_t> tab_of_key(char32_t key);

}  // namespace tickvane::core
