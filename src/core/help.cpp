/*
 * Composes the help screen's lines out of the program's own tables. build fixes the order of the
 * parts: add_section turns the bindings of one section into lines, while filter_words and
 * order_words put together the sentence for each tab. help_lines runs build once and hands out the
 * kept result, so the tables have to be complete before its first call.
 */
#include "core/help.hpp"

#include "core/bindings.hpp"

namespace tickvane::core {

// Filled while the program starts up, so another file's static initializer must not call
// help_lines: it could run before this vector exists.
const std::vector<ColumnWords> COLUMN_WORDS = {
    {"Sym", "the symbol (click it to copy it)"},
    {"Last", "last price"},
    {"Chg%", "change since the previous close, in percent"},
    {"Vol", "volume traded today"},
    {"RVol", "relative volume: today's volume against the usual (2x and more in cyan)"},
    {"Gap%", "opening gap against the previous close, in percent"},
    {"HOD", "high of day"},
    {"HOD#", "high-of-day breaks: how often it made a new high today"},
    {"$Vol", "dollar volume: price times volume"},
    {"VPM", "volume per minute"},
    {"Prev", "previous close (after-hours tab)"},
    {"Sector", "the company's sector, where there is room"},
    {"Name", "the company's name, where there is room (shortened with …)"},
};

namespace {

// A symbols tab with a filter not named here is described as "every symbol", so a new filter needs
// its own line.
std::string_view filter_words(const TabDef& tab) {
  if (tab.kind == TabKind::AfterHours) return "the after-hours gainers, in the order the service sends";
  if (tab.kind == TabKind::Watch)
    return "the watch list (--watch, w in a symbol's box), in its order; shown while it holds a symbol";
  if (tab.filter == gainers_filter) return "symbols up on the day";
  if (tab.filter == losers_filter) return "symbols down on the day";
  if (tab.filter == hod_filter) return "symbols that broke their high of day";
  return "every symbol";
}

// A symbols tab ordered by Chg, by_magnitude and not ascending, gives ", by the size of the
// change, largest first". Other kinds get nothing, since filter_words already tells their order.
std::string order_words(const TabDef& tab) {
  if (tab.kind != TabKind::Symbols) return "";
  std::string words = ", by the ";
  if (tab.by_magnitude) words += "size of the ";
  switch (tab.sort_field) {
    case Field::Vol: words += "volume"; break;
    case Field::Chg: words += "change"; break;
    case Field::Gap: words += "gap, up or down"; break;
    case Field::Tc: words += "number of trades (no column shows it)"; break;
    case Field::Hodc: words += "high-of-day breaks"; break;
    case Field::Vpm: words += "volume per minute"; break;
    case Field::Sym: words += "symbol"; break;
    default: break;  // no tab is ordered by another field of its own
  }
  if (tab.sort_field == Field::Sym) return words + ", A to Z";
  return words + (tab.ascending ? ", smallest first" : ", largest first");
}

enum class Section { Keys, Search, Help, Mouse, Record };

// The first match decides, so a binding is listed in one section only: one that works in ANY_MODE
// appears under Keys and is not repeated for the other modes.
Section section_of(const Binding& b) {
  if (b.trigger.kind == Trigger::Mouse) return Section::Mouse;
  if (b.modes & NORMAL) return Section::Keys;
  if (b.modes & SEARCH) return Section::Search;
  if (b.modes & HELP) return Section::Help;
  return Section::Record;
}

// Indexed by the Section value, so the order must stay that of the enum.
constexpr std::string_view HEADINGS[] = {"Keys", "While searching", "In this help", "Mouse",
                                         "In a symbol's box"};

// Whether a line's keys, separated by spaces, include this one.
bool names(const std::string& keys, std::string_view name) {
  // The spaces added at both ends make this a match of whole names: "n" is not found inside
  // "Down".
  return (" " + keys + " ").find(" " + std::string(name) + " ") != std::string::npos;
}

// The bindings of one section, those with the same words on one line.
void add_section(std::vector<HelpLine>& out, Section section) {
  // The heading goes in before the loop, so out.back() always has a line to look at; its heading
  // flag keeps a binding from being merged into it.
  out.push_back({"", std::string(HEADINGS[static_cast<int>(section)]), true});
  for (const Binding& b : bindings()) {
    if (section_of(b) != section) continue;
    HelpLine& last = out.back();
    // Only the line just before is compared, so bindings with the same words share a line only if
    // no other binding of the section stands between them in the table.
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
  for (const ColumnWords& c : COLUMN_WORDS) out.push_back({std::string(c.name), std::string(c.meaning)});
  out.push_back({"", "Tabs", true});
  // BAR_ORDER holds indexes into ALL_TABS, so the tabs are listed in its order and not in that of
  // the table.
  for (std::size_t i : BAR_ORDER) {
    const TabDef& t = ALL_TABS[i];
    out.push_back({std::string(1, t.key) + ":" + std::string(t.label),
                   std::string(filter_words(t)) + order_words(t)});
  }
  add_section(out, Section::Mouse);
  out.push_back({"Shift", "with Shift, the terminal's own selection: Shift+drag selects text"});
  add_section(out, Section::Search);
  out.push_back({"Esc+key", "Esc then a key at once: leave the search, then the key acts"});
  add_section(out, Section::Record);
  add_section(out, Section::Help);
  out.push_back({"", "the scroll keys scroll this help"});
  return out;
}

}  // namespace

// Built on the first call and kept until the program ends, so callers may hold on to the
// reference.
const std::vector<HelpLine>& help_lines() {
  static const std::vector<HelpLine> lines = build();
  return lines;
}

}  // namespace tickvane::core
