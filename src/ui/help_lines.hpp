#pragma once
// What the help screen says: every binding, what each column means and what
// each tab lists in which order, one entry per key or column or tab.
#include <string>
#include <vector>

namespace tickvane::ui {

struct HelpLine {
  std::string key;   // the keys or the column or the tab; empty for a heading
  std::string text;
  bool heading = false;
};

// The whole help, top to bottom, built once.
const std::vector<HelpLine>& help_lines();

}  // namespace tickvane::ui
