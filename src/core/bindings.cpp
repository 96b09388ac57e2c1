/*
 * Holds the one table that says which key or mouse gesture does what in which mode, and looks
 * actions up in it. The tab keys are built from ALL_TABS and put before the fixed bindings, and
 * the whole is made once. key_action and pointer_action both walk it from the top and take the
 * first binding that fits the mode and the trigger, so the order of the rows decides between two
 * that fit. What they return is a copy, completed with the character, index or symbol of the
 * event.
 */
#include "core/bindings.hpp"

#include <vector>

namespace tickvane::core {

namespace {

// "1-9": the keys of the first symbol tab and of the after-hours tab; "0-9"
// while the watch tab, whose key is 0, is on the bar too.
constexpr std::array TAB_KEYS = {ALL_TABS.front().key, '-', ALL_TABS[AH_TAB].key};
// Three characters with no NUL after them, so the text must be passed on with its size.
constexpr std::array WATCH_TAB_KEYS = {ALL_TABS[WATCH_TAB].key, '-', ALL_TABS[AH_TAB].key};
// Shared by the bindings of all the tabs, which differ in key and index only.
constexpr std::string_view TAB_WORDS = "show that tab (see Tabs); again: back to its own order";
// Modes are bits: a binding made with this mask applies when the current mode has either bit.
constexpr std::uint8_t BROWSING = NORMAL | SEARCH;  // the mouse works while typing too
constexpr std::uint8_t SCROLLING = NORMAL | HELP | RECORD;  // the table, the help or a symbol's box
// Signed, because the wheel-up binding negates it: -3 rows up, 3 rows down.
constexpr std::int64_t WHEEL_ROWS = 3;

// The bindings after the tab keys, in the order the help lists them.
constexpr Binding FIXED[] = {
    {key(KeyCode::Tab), NORMAL, act(Act::NextTab), "Tab", "next tab (9 wraps to 1)"},
    {key(KeyCode::Right), NORMAL, act(Act::NextTab), "Right", "next tab (9 wraps to 1)"},
    {key(KeyCode::BackTab), NORMAL, act(Act::PrevTab), "Shift+Tab", "previous tab (1 wraps to 9)"},
    {key(KeyCode::Left), NORMAL, act(Act::PrevTab), "Left", "previous tab (1 wraps to 9)"},
    {key(KeyCode::Up), SCROLLING, scroll_by(-1), "Up", "scroll one row up or down", {"↑↓jk", ":scroll", 2}},
    {chr(U'k'), SCROLLING, scroll_by(-1), "k", "scroll one row up or down"},
    {key(KeyCode::Down), SCROLLING, scroll_by(1), "Down", "scroll one row up or down"},
    {chr(U'j'), SCROLLING, scroll_by(1), "j", "scroll one row up or down"},
    {key(KeyCode::PageUp), SCROLLING, page_by(-1), "PgUp", "scroll one page up or down",
     {"PgUp/PgDn", ":page", 1}},
    {key(KeyCode::PageDown), SCROLLING, page_by(1), "PgDn", "scroll one page up or down"},
    {key(KeyCode::Home), SCROLLING, act(Act::ToFirst), "Home", "go to the first row"},
    {chr(U'g'), SCROLLING, act(Act::ToFirst), "g", "go to the first row"},
    {key(KeyCode::End), SCROLLING, act(Act::ToLast), "End", "go to the last page"},
    {chr(U'G'), SCROLLING, act(Act::ToLast), "G", "go to the last page"},
    {chr(U'/'), NORMAL, act(Act::StartSearch), "/", "search a symbol or name, or by value: last>1 vol>=1M",
     {"/", ":search", 0}},
    {chr(U'>'), NORMAL, act(Act::OrderNext), ">", "order the tab by the next column"},
    {chr(U'<'), NORMAL, act(Act::OrderPrev), "<", "order the tab by the previous column"},
    {chr(U'i'), NORMAL, act(Act::ReverseOrder), "i", "reverse the order"},
    {chr(U'='), NORMAL, act(Act::OwnOrder), "=", "back to the tab's own order"},
    {chr(U' '), NORMAL, act(Act::TogglePause), "Space",
     "hold the rows in place (values still update); again to let go"},
    {chr(U'a'), NORMAL, act(Act::ToggleAlert), "a",
     "ring the bell when a symbol enters the tab's first page (at most every 5 s); again to stop"},
    {key(KeyCode::Esc), NORMAL, act(Act::ClearSearch), "Esc", "clear the search", {"Esc", ":clear", 0}},
    {chr(U'r'), NORMAL, act(Act::RetryNow), "r",
     "try again now, while the feed waits or shows no data for 30 s"},
    {chr(U'q'), NORMAL, act(Act::Quit), "q", "quit", {"q", ":quit", 0}},
    {ctrl(U'c'), NORMAL | HELP | RECORD, act(Act::Quit), "Ctrl+C", "quit"},
    // The way to everything else: the last hint to give way on a narrow line.
    {chr(U'?'), NORMAL, act(Act::OpenHelp), "?", "this help", {"?", ":help", 4}},
    {key(KeyCode::F), NORMAL, act(Act::OpenHelp), "F1", "this help"},
    {chr(U'h'), NORMAL, act(Act::OpenHelp), "h", "this help"},
    {ctrl(U'z'), ANY_MODE, act(Act::Suspend), "Ctrl+Z", "suspend; the shell's fg resumes"},
    {ctrl(U'l'), ANY_MODE, act(Act::Repaint), "Ctrl+L", "repaint the whole screen"},

    {key(KeyCode::Enter), SEARCH, act(Act::KeepSearch), "Enter",
     "keep the search as a filter; a symbol typed whole: open its box",
     {"Enter", ":filter", 0}},
    {key(KeyCode::Esc), SEARCH, act(Act::ClearSearch), "Esc", "leave and clear the search",
     {"Esc", ":clear", 0}},
    {key(KeyCode::Backspace), SEARCH, act(Act::DeleteChar), "Backspace", "delete the last character"},
    {any_char(), SEARCH, act(Act::TypeChar), "", "any other character is typed"},

    {key(KeyCode::Esc), HELP, act(Act::CloseHelp), "Esc", "close this help", {"Esc/q/?", ":close", 0}},
    {chr(U'q'), HELP, act(Act::CloseHelp), "q", "close this help"},
    {chr(U'?'), HELP, act(Act::CloseHelp), "?", "close this help"},

    {key(KeyCode::Esc), RECORD, act(Act::CloseRecord), "Esc", "close the box", {"Esc/q", ":close", 0}},
    {chr(U'q'), RECORD, act(Act::CloseRecord), "q", "close the box"},
    {chr(U'w'), RECORD, act(Act::ToggleWatch), "w",
     "put the symbol on the watch list (tab 0), or take it off", {"w", ":watch", 0}},

    {mouse(Gesture::WheelUp), BROWSING | HELP, scroll_by(-WHEEL_ROWS), "Wheel",
     "over the table: scroll three rows"},
    {mouse(Gesture::WheelDown), BROWSING | HELP, scroll_by(WHEEL_ROWS), "Wheel",
     "over the table: scroll three rows"},
    {mouse(Gesture::ClickTab), BROWSING, select_tab(0), "Click", "on a tab: show it"},
    {mouse(Gesture::ClickSymbol), BROWSING, act(Act::CopySymbol), "Click",
     "on a symbol: send it to the clipboard (OSC 52)"},
    {mouse(Gesture::ClickHeader), BROWSING, act(Act::OrderBy), "Click",
     "on a column's header: order the tab by it; again: reverse"},
    {mouse(Gesture::ClickRow), BROWSING, act(Act::OpenRecord), "Click",
     "on a row beside its symbol: open the symbol's whole record in a box"},
    {mouse(Gesture::ClickOutside), RECORD, act(Act::CloseRecord), "Click", "beside the box: close it"},
};

// Tab bindings come first, then FIXED in its written order. Within FIXED, Ctrl+Z and Ctrl+L have
// to stay above any_char(): all three apply while searching, and below it they would be typed into
// the query.
std::vector<Binding> all_bindings() {
  std::vector<Binding> out;
  for (std::size_t i = 0; i < ALL_TABS.size(); ++i) {
    // The label is a view of the one key character inside ALL_TABS, not a copy, and its length of
    // 1 is given because no NUL follows. The index i, not the key, is what the action selects.
    Binding b{chr(static_cast<char32_t>(ALL_TABS[i].key)), NORMAL, select_tab(i),
              std::string_view(&ALL_TABS[i].key, 1), TAB_WORDS};
    // Two tabs carry a ":tabs" hint, one for each state of the bar: the first tab's is marked for
    // the watch tab being hidden, the watch tab's for it being shown. Both have the same number,
    // 3, so they rank alike.
    if (i == 0) b.hint = {{TAB_KEYS.data(), TAB_KEYS.size()}, ":tabs", 3, Hint::Watch::Hidden};
    if (i == WATCH_TAB)
      b.hint = {{WATCH_TAB_KEYS.data(), WATCH_TAB_KEYS.size()}, ":tabs", 3, Hint::Watch::Shown};
    out.push_back(b);
  }
  out.insert(out.end(), std::begin(FIXED), std::end(FIXED));
  return out;
}

}  // namespace

// Built on the first call and never changed after, so the span stays good for later callers. The
// language makes this first building happen once even when threads call together.
std::span<const Binding> bindings() {
  static const std::vector<Binding> table = all_bindings();
  return table;
}

// Tells whether a key fits a trigger, leaving the mode to the caller. Whether the key was pressed,
// repeated or released is not looked at.
bool triggers(const Trigger& trigger, const KeyEvent& key) {
  switch (trigger.kind) {
    // Modifiers are not compared for a named key, so Up with Shift held fits the Up binding as
    // well.
    case Trigger::Key:
      // F1 is the only function key bound.
      return key.code == trigger.code && (key.code != KeyCode::F || key.fn == 1);
    // Control is tested as one bit among the modifiers: Control with Shift is 4 | 1 = 5, and 5 & 4
    // is not zero, so it fits. A trigger that does not ask for control takes the character with
    // whatever modifiers it has.
    case Trigger::Char:
      return key.code == KeyCode::Char && key.ch == trigger.ch &&
             (!trigger.control || (key.mods & MOD_CONTROL) != 0);
    // Fits each character key, so a binding for a particular character in the same mode must stand
    // earlier in the table.
    case Trigger::AnyChar:
      return key.code == KeyCode::Char;
    // Gestures are matched in pointer_action; a key never sets one off.
    case Trigger::Mouse:
      return false;
  }
  return false;
}

// The same key can mean different things by mode: Esc clears the search in NORMAL and SEARCH, but
// closes the help in HELP and the box in RECORD. A key with no binding in the mode gives no
// action.
std::optional<Action> key_action(const KeyEvent& key, std::uint8_t mode) {
  for (const Binding& b : bindings())
    if ((b.modes & mode) != 0 && triggers(b.trigger, key)) {
      // A copy, since the table is shared and const. The typed character is known only now, so it
      // is filled in here.
      Action a = b.action;
      if (a.act == Act::TypeChar) a.ch = key.ch;
      return a;
    }
  return std::nullopt;
}

// The counterpart of key_action for the mouse: the gesture must be equal, and the mode has to
// allow it. A click on a tab while the help is open finds no binding and gives nothing.
std::optional<Action> pointer_action(const Pointer& pointer, std::uint8_t mode) {
  for (const Binding& b : bindings())
    if ((b.modes & mode) != 0 && b.trigger.kind == Trigger::Mouse &&
        b.trigger.gesture == pointer.gesture) {
      // A click acts on what it hit: the tab, the symbol or the column.
      Action a = b.action;
      // The table has select_tab(0) for a click on any tab; the index that was hit replaces it, so
      // a click on index 4 gives n = 4. Wheel actions are left as the table has them.
      if (a.act == Act::SelectTab || a.act == Act::OrderBy) a.n = static_cast<std::int64_t>(pointer.index);
      if (a.act == Act::CopySymbol || a.act == Act::OpenRecord) a.symbol = pointer.symbol;
      return a;
    }
  return std::nullopt;
}

}  // namespace tickvane::core
