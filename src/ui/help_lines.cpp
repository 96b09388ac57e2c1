/*
 * Builds the help's text as one flat list of headings and entries. The keys come from
 * core::bindings(), the columns from column_help() and the tabs from core::ALL_TABS in BAR_ORDER,
 * so those entries follow the tables they describe. build() fixes the order of the parts, and
 * help_lines() keeps its result for the life of the program.
 */
#include "ui/help_lines.hpp"

#include <string_view>

#include "core/bindings.hpp"
#include "core/tab_table.hpp"
#include "ui/table.hpp"

namespace tickvane::ui {

namespace {

using core::Binding;
using core::TabDef;
using core::TabKind;
using core::Trigger;

// The alphabetical case returns before the direction is looked at. Otherwise a tab ordered by
// magnitude, largest first, reads ", by the size of the", the field's words, then ", up or down,
// largest first".
std::string order_words(const TabDef& tab) {
  if (tab.kind != TabKind::Symbols) return "";
  std::string words = ", by the ";
  if (tab.by_magnitude) words += "size of the ";
  words += ordered_by(tab.sort_field);
  if (tab.by_magnitude) words += ", up or down";
  if (tab.sort_field == core::Field::Sym) return words + ", A to Z";
  return words + (tab.ascending ? ", smallest first" : ", largest first");
}

enum class Section { Keys, Search, Help, Mouse, Record };

// The order of the tests decides: a binding that works in several modes is listed once, under the
// first match, and a mouse binding goes under Mouse whatever its modes.
Section section_of(const Binding& b) {
  if (b.trigger.kind == Trigger::Mouse) return Section::Mouse;
  if (b.modes & core::NORMAL) return Section::Keys;
  if (b.modes & core::SEARCH) return Section::Search;
  if (b.modes & core::HELP) return Section::Help;
  return Section::Record;
}

// Indexed by the value of Section, so the two must keep the same order.
constexpr std::string_view HEADINGS[] = {"Keys", "While searching", "In this help", "Mouse",
                                         "In a symbol's box"};

// Whether a line's keys, separated by spaces, include this one.
bool names(const std::string& keys, std::string_view name) {
  // The blanks added around both sides make whole keys match: "sc" is not found in "Esc q".
  return (" " + keys + " ").find(" " + std::string(name) + " ") != std::string::npos;
}

// The bindings of one section, those with the same words on one line.
void add_section(std::vector<HelpLine>& out, Section section) {
  out.push_back({"", std::string(HEADINGS[static_cast<int>(section)]), true});
  for (const Binding& b : core::bindings()) {
    if (section_of(b) != section) continue;
    // The heading pushed above guarantees that there is a last line. Only neighbours within the
    // section merge, so bindings meant to share a line must follow one another in the table. The
    // push_back below may invalidate this reference.
    HelpLine& last = out.back();
    if (!last.heading && last.text == b.words) {
      if (!b.name.empty() && !names(last.key, b.name)) last.key += " " + std::string(b.name);
      continue;
    }
    out.push_back({std::string(b.name), std::string(b.words)});
  }
}

// The commands first, then what the columns and tabs mean: on a terminal of
// 40 lines the first page holds both. The other modes and the mouse follow.
std::vector<HelpLine> build() {
  std::vector<HelpLine> out;
  add_section(out, Section::Keys);
  out.push_back({"", "Columns (the one that orders the tab is shown reversed, ▼ largest or ▲ smallest first)", true});
  for (const ColumnHelp& c : column_help()) out.push_back({std::string(c.name), std::string(c.meaning)});
  out.push_back({"", "Tabs", true});
  for (std::size_t i : core::BAR_ORDER) {
    const TabDef& t = core::ALL_TABS[i];
    out.push_back({std::string(1, t.key) + ":" + std::string(t.label),
                   std::string(t.lists_words) + order_words(t)});
  }
  add_section(out, Section::Mouse);
  out.push_back({"", "OSC 52 reaches the clipboard only where the terminal allows it; "
                     "in tmux: set -g set-clipboard on"});
  out.push_back({"Shift", "with Shift, the terminal's own selection: Shift+drag selects text"});
  add_section(out, Section::Search);
  out.push_back({"Esc+key", "Esc then a key at once: leave the search, then the key acts"});
  add_section(out, Section::Record);
  add_section(out, Section::Help);
  out.push_back({"", "the scroll keys scroll this help"});
  return out;
}

}  // namespace

const std::vector<HelpLine>& help_lines() {
  // Built on the first call. The laid-out help holds views into these strings, so the list must
  // stay alive and unchanged.
  static const std::vector<HelpLine> lines = build();
  return lines;
}

}  // namespace tickvane::ui
