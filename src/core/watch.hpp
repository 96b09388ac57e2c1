#pragma once
// The watch list: the symbols a person keeps in view on tab 0, in their order.
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"

namespace tickvane::core {

// The symbols of a list such as "AAPL,tsla, MSFT": upper-cased, blanks
// around them dropped, each once, in their order; empty items skipped.
std::vector<std::string> read_watch_list(std::string_view text);

bool watches(const App& app, std::string_view sym);

// Puts the symbol at the end of the list unless it is on it; takes it off if
// it is. The watch tab goes when its last symbol does: then 1 is shown.
void toggle_watch(App& app, std::string_view sym);

// Whether a tab is on the bar now: the watch tab only while the list holds a symbol.
bool tab_shown(const App& app, std::size_t tab);

}  // namespace tickvane::core
