/*
 * Parses the watch list and edits it in App, where rows are found by exact, case-sensitive symbol,
 * so callers pass symbols in the upper-cased form read_watch_list yields.
 */
#include "core/watch.hpp"

#include <algorithm>

#include "core/text.hpp"

namespace tickvane::core {

namespace {

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

auto find(const App& app, std::string_view sym) {
  return std::find_if(app.watch.begin(), app.watch.end(),
                      [&](const SymbolRow& r) { return r.sym == sym; });
}

}  // namespace

std::vector<std::string> read_watch_list(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    // Without a further comma the item runs to the end of the text, and the clamp below keeps
    // remove_prefix within it.
    const std::size_t comma = std::min(text.find(','), text.size());
    std::string sym = to_upper_full(trimmed(text.substr(0, comma)));
    // Compared after upper-casing, so "tsla,TSLA" yields one entry.
    if (!sym.empty() && std::find(out.begin(), out.end(), sym) == out.end()) out.push_back(std::move(sym));
    text.remove_prefix(std::min(comma + 1, text.size()));
  }
  return out;
}

bool watches(const App& app, std::string_view sym) { return find(app, sym) != app.watch.end(); }

void toggle_watch(App& app, std::string_view sym) {
  if (const auto it = find(app, sym); it != app.watch.end()) {
    app.watch.erase(it);
  } else {
    // Only the symbol is set here.
    SymbolRow blank;
    blank.sym = std::string(sym);
    app.watch.push_back(std::move(blank));
  }
  // An emptied list hides its tab, so a view standing on it moves to index 0, scrolled to the top.
  if (app.tab == WATCH_TAB && app.watch.empty()) {
    app.tab = 0;
    app.scroll = 0;
  }
}

bool tab_shown(const App& app, std::size_t tab) {
  // The range check comes first: an index past ALL_TABS gives false without being read.
  return tab < ALL_TABS.size() && (ALL_TABS[tab].kind != TabKind::Watch || !app.watch.empty());
}

}  // namespace tickvane::core
