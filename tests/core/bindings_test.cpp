// The table of bindings against what handle_key and handle_pointer do, and the
// help that lists it.
#include "core/bindings.hpp"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>
#include <string>

#include "core/keys.hpp"
#include "core/tabs.hpp"

namespace tickvane::core {
namespace {

// An App with `rows` symbols R00, R01, ... on every tab that lists all, in that
// order on 1:Volume.
App market(std::size_t rows) {
  App app(1000);
  for (std::size_t i = 0; i < rows; ++i) {
    SymbolRow r;
    r.sym = (i < 10 ? "R0" : "R") + std::to_string(i);
    r.last = 1;
    r.vol = static_cast<std::int64_t>(1000 - i);
    app.symbol_map.insert_or_assign(std::move(r), {});
  }
  return app;
}

void enter_mode(App& app, std::uint8_t mode) {
  app.search_mode = mode == SEARCH;
  app.help_open = mode == HELP;
  if (mode == SEARCH) app.search_query = "R";
}

// The key a trigger stands for, as the decoder delivers it.
KeyEvent key_of(const Trigger& t) {
  switch (t.kind) {
    case Trigger::Key:
      return t.code == KeyCode::F ? KeyEvent{KeyCode::F, 0, 1} : code_key(t.code);
    case Trigger::Char:
      return char_key(t.ch, t.control ? MOD_CONTROL : MOD_NONE);
    default:
      return char_key(U'x');
  }
}

// The view state a key may change, to compare two Apps by.
auto view(const App& a) {
  return std::tuple(a.tab, a.scroll, a.search_query, a.search_mode, a.orders, a.help_open,
                    a.help_scroll, a.paused, a.held, a.copied);
}

// Every key binding reaches its own action in each of its modes: no binding
// listed earlier takes its key away.
TEST(Bindings, EveryKeyActsAsItsEntrySays) {
  for (const Binding& b : bindings()) {
    if (b.trigger.kind == Trigger::Mouse || b.trigger.kind == Trigger::AnyChar) continue;
    for (std::uint8_t mode : {NORMAL, SEARCH, HELP}) {
      if ((b.modes & mode) == 0) continue;
      App pressed = market(60), applied = market(60);
      for (App* a : {&pressed, &applied}) {
        enter_mode(*a, mode);
        a->tab = 2;
        a->scroll = 5;
        a->help_scroll = 5;
      }
      const Effect by_key = handle_key(key_of(b.trigger), pressed, {10});
      const Effect by_entry = apply(b.action, applied, {10});
      EXPECT_EQ(by_key, by_entry) << b.name << " in mode " << int(mode);
      EXPECT_EQ(view(pressed), view(applied)) << b.name << " in mode " << int(mode);
    }
  }
}

// What the keys added beside the original commands do, from a known state.
TEST(Bindings, MovingHelpAndPause) {
  struct Case {
    const char* what;
    std::uint8_t mode;
    std::size_t tab;
    std::uint64_t scroll;
    KeyEvent key;
    std::size_t want_tab;
    std::uint64_t want_scroll;
    bool want_help;
    bool want_paused;
    Effect effect = Effect::None;
  };
  const Case cases[] = {
      {"Home", NORMAL, 0, 30, code_key(KeyCode::Home), 0, 0, false, false},
      {"g", NORMAL, 0, 30, char_key(U'g'), 0, 0, false, false},
      {"End: the last row at the bottom", NORMAL, 0, 3, code_key(KeyCode::End), 0, 50, false, false},
      {"G", NORMAL, 0, 3, char_key(U'G', MOD_SHIFT), 0, 50, false, false},
      {"Tab", NORMAL, 2, 30, code_key(KeyCode::Tab), 3, 0, false, false},
      {"Right from 9 wraps to 1", NORMAL, AH_TAB, 0, code_key(KeyCode::Right), 0, 0, false, false},
      {"Shift+Tab from 1 wraps to 9", NORMAL, 0, 7, code_key(KeyCode::BackTab, MOD_SHIFT), AH_TAB, 0,
       false, false},
      {"Left", NORMAL, 4, 7, code_key(KeyCode::Left), 3, 0, false, false},
      {"?", NORMAL, 0, 7, char_key(U'?'), 0, 7, true, false},
      {"F1", NORMAL, 0, 7, KeyEvent{KeyCode::F, 0, 1}, 0, 7, true, false},
      {"h", NORMAL, 0, 7, char_key(U'h'), 0, 7, true, false},
      {"Space", NORMAL, 0, 7, char_key(U' '), 0, 7, false, true},
      {"q in the help closes it", HELP, 0, 7, char_key(U'q'), 0, 7, false, false},
      {"Esc in the help", HELP, 0, 7, code_key(KeyCode::Esc), 0, 7, false, false},
      {"? in the help", HELP, 0, 7, char_key(U'?'), 0, 7, false, false},
      {"a digit in the help does nothing", HELP, 0, 7, char_key(U'3'), 0, 7, true, false},
      {"Ctrl+C in the help quits", HELP, 0, 7, char_key(U'c', MOD_CONTROL), 0, 7, true, false,
       Effect::Quit},
      {"g is typed while searching", SEARCH, 0, 7, char_key(U'g'), 0, 0, false, false},
      {"Home does nothing while searching", SEARCH, 0, 7, code_key(KeyCode::Home), 0, 7, false, false},
      {"Tab does nothing while searching", SEARCH, 0, 7, code_key(KeyCode::Tab), 0, 7, false, false},
      {"Ctrl+Z in any mode", SEARCH, 0, 7, char_key(U'z', MOD_CONTROL), 0, 7, false, false,
       Effect::Suspend},
      {"Ctrl+L in the help", HELP, 0, 7, char_key(U'l', MOD_CONTROL), 0, 7, true, false,
       Effect::Repaint},
  };
  for (const Case& c : cases) {
    App app = market(60);
    enter_mode(app, c.mode);
    app.tab = c.tab;
    app.scroll = c.scroll;
    EXPECT_EQ(handle_key(c.key, app, {10}), c.effect) << c.what;
    EXPECT_EQ(app.tab, c.want_tab) << c.what;
    EXPECT_EQ(app.scroll, c.want_scroll) << c.what;
    EXPECT_EQ(app.help_open, c.want_help) << c.what;
    EXPECT_EQ(app.paused, c.want_paused) << c.what;
  }
}

TEST(Bindings, TheHelpScrollsWithinItsLines) {
  App app = market(60);
  const Page page{10, 47};  // the help's rows as drawn come with the page
  handle_key(char_key(U'?'), app, page);
  handle_key(code_key(KeyCode::End), app, page);
  EXPECT_EQ(app.help_scroll, 37u);
  handle_key(code_key(KeyCode::PageDown), app, page);
  EXPECT_EQ(app.help_scroll, 37u);
  handle_key(char_key(U'k'), app, page);
  EXPECT_EQ(app.help_scroll, 36u);
  EXPECT_EQ(app.scroll, 0u);  // the table's place is left alone
  handle_key(code_key(KeyCode::End), app, {10, 5});  // a help shorter than the page stays at its top
  EXPECT_EQ(app.help_scroll, 0u);
  handle_key(code_key(KeyCode::End), app, page);
  handle_key(char_key(U'?'), app, page);
  handle_key(char_key(U'?'), app, page);
  EXPECT_EQ(app.help_scroll, 0u);  // opened again, from the top
}

// Esc and a key at once come as Alt+key: out of the search (or the help),
// then the key in normal mode. In normal mode Alt+key is the key.
TEST(Bindings, EscThenAKeyAtOnce) {
  App app = market(60);
  enter_mode(app, SEARCH);
  app.search_query = "R1";
  EXPECT_EQ(handle_key(char_key(U'2', MOD_ALT), app, {10}), Effect::None);
  EXPECT_EQ(view(app), view([] {
              App want = market(0);
              want.tab = 1;
              return want;
            }()));

  enter_mode(app, HELP);
  EXPECT_EQ(handle_key(char_key(U'q', MOD_ALT), app, {10}), Effect::Quit);
  EXPECT_FALSE(app.help_open);

  enter_mode(app, NORMAL);
  app.search_query = "R1";
  EXPECT_EQ(handle_key(char_key(U'4', MOD_ALT), app, {10}), Effect::None);
  EXPECT_EQ(app.tab, 3u);
  EXPECT_EQ(app.search_query, "R1");  // no Esc in normal mode: the filter stays
}

// Space holds the rows; Space again, another tab or a new search lets go.
TEST(Bindings, WhatEndsThePause) {
  struct Case {
    const char* what;
    std::vector<KeyEvent> keys;
    bool paused;
  };
  const Case cases[] = {
      {"Space", {char_key(U' ')}, true},
      {"Space again", {char_key(U' '), char_key(U' ')}, false},
      {"another tab", {char_key(U' '), char_key(U'2')}, false},
      {"the next tab", {char_key(U' '), code_key(KeyCode::Tab)}, false},
      {"a new search", {char_key(U' '), char_key(U'/')}, false},
      {"another order", {char_key(U' '), char_key(U'>')}, false},
      {"the order reversed", {char_key(U' '), char_key(U'i')}, false},
      {"scrolling", {char_key(U' '), char_key(U'j'), code_key(KeyCode::End)}, true},
      {"Esc with no search to clear", {char_key(U' '), code_key(KeyCode::Esc)}, true},
      {"the help, opened and closed", {char_key(U' '), char_key(U'?'), char_key(U'q')}, true},
  };
  for (const Case& c : cases) {
    App app = market(30);
    for (const KeyEvent& k : c.keys) handle_key(k, app, {10});
    EXPECT_EQ(app.paused, c.paused) << c.what;
    EXPECT_EQ(app.held.size(), c.paused ? 30u : 0u) << c.what;
  }
}

TEST(Bindings, TheMouse) {
  App app = market(60);
  app.scroll = 10;
  EXPECT_EQ(handle_pointer({Gesture::WheelDown}, app, {10}), Effect::None);
  EXPECT_EQ(app.scroll, 13u);
  handle_pointer({Gesture::WheelUp}, app, {10});
  handle_pointer({Gesture::WheelUp}, app, {10});
  handle_pointer({Gesture::WheelUp}, app, {10});
  handle_pointer({Gesture::WheelUp}, app, {10});
  EXPECT_EQ(app.scroll, 1u);  // three a notch, not below the top
  app.scroll = 48;
  handle_pointer({Gesture::WheelDown}, app, {10});
  EXPECT_EQ(app.scroll, 50u);  // nor past the last page

  handle_pointer({Gesture::ClickTab, 6}, app, {10});
  EXPECT_EQ(app.tab, 6u);
  EXPECT_EQ(app.scroll, 0u);

  // A click names the symbol as the screen drew it, whatever the rows are now.
  app.tab = 0;
  EXPECT_EQ(handle_pointer({Gesture::ClickSymbol, 0, "R23"}, app, {10}), Effect::Copied);
  EXPECT_EQ(app.copied, "R23");
  EXPECT_EQ(handle_pointer({Gesture::ClickSymbol, 0, "GONE"}, app, {10}), Effect::Copied);
  EXPECT_EQ(app.copied, "GONE");
  app.copied.clear();
  EXPECT_EQ(handle_pointer({Gesture::ClickSymbol, 0, ""}, app, {10}), Effect::None);  // no symbol there
  EXPECT_EQ(app.copied, "");

  // The help covers the table: the wheel scrolls it, clicks do nothing.
  handle_key(char_key(U'?'), app, {10});
  handle_pointer({Gesture::WheelDown}, app, {10, 40});
  EXPECT_EQ(app.help_scroll, 3u);
  EXPECT_EQ(handle_pointer({Gesture::ClickSymbol, 0, "R1"}, app, {10}), Effect::None);
  handle_pointer({Gesture::ClickTab, 2}, app, {10});
  EXPECT_EQ(app.tab, 0u);
}

}  // namespace
}  // namespace tickvane::core
