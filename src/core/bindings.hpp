#pragma once
// One table of every key and mouse binding: what triggers it, in which mode,
// what it does (an Action value) and the words that describe it. The key
// dispatch, the mouse dispatch, the footer's hints, the help screen and the
// documentation check all read this table.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "base/key_event.hpp"
#include "core/tab_table.hpp"

namespace tickvane::core {

// What a binding does. The few that need a number take it from the entry
// (rows to scroll, pages to turn) or from what was pressed or clicked (the
// tab, the row on screen, the character typed).
enum class Act : std::uint8_t {
  SelectTab,    // n: the tab index
  NextTab,
  PrevTab,
  ScrollBy,     // n: rows, negative up
  PageBy,       // n: pages, negative up
  ToFirst,
  ToLast,       // the last row at the bottom of the page
  StartSearch,
  ClearSearch,  // leave the search and empty it
  KeepSearch,   // leave the search and keep it as a filter; a symbol typed whole opens its box
  TypeChar,     // ch
  DeleteChar,
  OpenHelp,
  CloseHelp,
  TogglePause,
  ToggleAlert,
  CopySymbol,   // symbol: the one clicked, as the frame on screen showed it
  OrderNext,    // order the tab by the next column
  OrderPrev,
  ReverseOrder,
  OwnOrder,     // the tab's own order again
  OrderBy,      // n: the Field of the column whose header was clicked
  OpenRecord,   // symbol: the row's, as the frame on screen showed it; its box opens
  CloseRecord,
  ToggleWatch,  // the box's symbol onto the watch list, or off it
  ForgetCopy,   // the footer no longer names the copy (the loop's timer, no key)
  RetryNow,     // the feed's next attempt, while it waits for it
  Quit,
  Suspend,
  Repaint,
};

struct Action {
  Act act = Act::Repaint;
  std::int64_t n = 0;
  char32_t ch = 0;
  std::string_view symbol{};  // viewed for the one call that applies the action
  bool operator==(const Action&) const = default;
};

constexpr Action select_tab(std::size_t tab) { return {Act::SelectTab, static_cast<std::int64_t>(tab)}; }
constexpr Action scroll_by(std::int64_t rows) { return {Act::ScrollBy, rows}; }
constexpr Action page_by(std::int64_t pages) { return {Act::PageBy, pages}; }
constexpr Action type_char(char32_t c) { return {Act::TypeChar, 0, c}; }
constexpr Action act(Act a) { return {a}; }

// The modes a binding works in, as bits.
// RECORD: one symbol's box covers the table.
enum Mode : std::uint8_t {
  NORMAL = 1, SEARCH = 2, HELP = 4, RECORD = 8, ANY_MODE = NORMAL | SEARCH | HELP | RECORD
};

// The mouse gestures the program answers, each over its own part of the screen.
enum class Gesture : std::uint8_t {
  WheelUp, WheelDown, ClickTab, ClickSymbol, ClickHeader,
  ClickRow,      // a row's cell but its symbol
  ClickOutside,  // beside the symbol's box
};

// A mouse report as the frame on screen placed it: the gesture and, for a
// click, which tab (its index), which symbol (as drawn there) or which
// column's header (its Field) it hit.
struct Pointer {
  Gesture gesture;
  std::size_t index = 0;
  std::string_view symbol{};
};

// What sets a binding off: a key, any character (typing), or a gesture.
struct Trigger {
  enum Kind : std::uint8_t { Key, Char, AnyChar, Mouse } kind;
  KeyCode code = KeyCode::Null;
  char32_t ch = 0;
  bool control = false;  // a Char that needs Control; without it, modifiers are not looked at
  Gesture gesture = Gesture::WheelUp;
};

constexpr Trigger key(KeyCode code) { return {Trigger::Key, code}; }
constexpr Trigger chr(char32_t c) { return {Trigger::Char, KeyCode::Char, c}; }
constexpr Trigger ctrl(char32_t c) { return {Trigger::Char, KeyCode::Char, c, true}; }
constexpr Trigger any_char() { return {Trigger::AnyChar, KeyCode::Char}; }
constexpr Trigger mouse(Gesture g) { return {Trigger::Mouse, KeyCode::Null, 0, false, g}; }

// A footer hint: "key:action", left out by rank where the line is short (1
// first, then 2 and up; 0 never).
struct Hint {
  // A hint may hold only while the watch tab is on the bar, or only while it is not.
  enum class Watch : std::uint8_t { Either, Shown, Hidden };
  std::string_view key;
  std::string_view action;
  int drop_rank = 0;
  Watch watch = Watch::Either;
  bool shown() const { return !key.empty(); }
  bool holds(bool watch_tab_shown) const {
    return watch == Watch::Either || (watch == Watch::Shown) == watch_tab_shown;
  }
};

struct Binding {
  Trigger trigger;
  std::uint8_t modes;
  Action action;
  std::string_view name;   // the key as the help and the documentation name it
  std::string_view words;  // what it does
  Hint hint{};             // the footer's hint, on the first binding of those it stands for
};

// Every binding. Where several match, the first wins.
std::span<const Binding> bindings();

// The binding of a key in a mode, if any. For typing and clicks, the action
// carries the character, tab or row.
std::optional<Action> key_action(const KeyEvent& key, std::uint8_t mode);
std::optional<Action> pointer_action(const Pointer& pointer, std::uint8_t mode);

// A binding's trigger matches this key (in any mode).
bool triggers(const Trigger& trigger, const KeyEvent& key);

}  // namespace tickvane::core
