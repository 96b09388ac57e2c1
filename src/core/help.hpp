#pragma once
// What the help screen says: every binding, what each column means and what
// each tab lists in which order. Drawn by the user interface, counted here so
// that scrolling the help stops at its end.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tab_table.hpp"

namespace tickvane::core {

struct HelpLine {
  std::string key;   // the keys or the column or the tab; empty for a heading
  std::string text;
  bool heading = false;
};

// The whole help, top to bottom, built once.
const std::vector<HelpLine>& help_lines();

// One column of the tables: its header word and what it means.
struct ColumnWords {
  std::string_view name;
  std::string_view meaning;
};
extern const std::vector<ColumnWords> COLUMN_WORDS;

}  // namespace tickvane::core
