// The watch list: read from the command line, changed by w in a symbol's box,
// shown as tab 0 in its order with a blank row for a symbol the market lacks.
#include "core/watch.hpp"

#include <gtest/gtest.h>

#include "core/keys.hpp"
#include "core/tabs.hpp"

namespace tickvane::core {
namespace {

using Syms = std::vector<std::string>;

TEST(WatchList, ReadFromTheCommandLine) {
  struct Case {
    const char* text;
    Syms want;
  };
  const Case cases[] = {
      {"", {}},
      {"AAPL", {"AAPL"}},
      {"AAPL,tsla, MSFT ", {"AAPL", "TSLA", "MSFT"}},
      {",,b,,B, a ,", {"B", "A"}},  // empty items skipped, each symbol once
      {"brk.b,straße", {"BRK.B", "STRASSE"}},
  };
  for (const Case& c : cases) EXPECT_EQ(read_watch_list(c.text), c.want) << c.text;
}

App market() {
  App app(100);
  for (auto [sym, vol] : {std::pair{"AAA", 10}, {"BBB", 30}, {"CCC", 20}}) {
    SymbolRow r;
    r.sym = sym;
    r.last = 1;
    r.vol = vol;
    app.symbol_map.insert_or_assign(std::move(r), {});
  }
  return app;
}

Syms rows(App& app) {
  app.tab = WATCH_TAB;
  Syms out;
  for (const SymbolRow* r : app.row_refs()) out.push_back(r->sym);
  EXPECT_EQ(app.total_rows(), out.size());
  return out;
}

TEST(WatchList, AddRemoveAndOrder) {
  App app = market();
  EXPECT_FALSE(tab_shown(app, WATCH_TAB));
  for (const char* sym : {"CCC", "ZZZ", "AAA"}) toggle_watch(app, sym);
  EXPECT_TRUE(tab_shown(app, WATCH_TAB));
  EXPECT_EQ(rows(app), (Syms{"CCC", "ZZZ", "AAA"}));  // the list's order, the missing one too
  const std::vector<const SymbolRow*> shown = app.row_refs();
  EXPECT_TRUE(app.symbol_map.holds(*shown[0]));
  EXPECT_FALSE(app.symbol_map.holds(*shown[1]));  // a record of the symbol alone
  EXPECT_EQ(shown[1]->vol, 0);
  EXPECT_TRUE(watches(app, "ZZZ"));
  toggle_watch(app, "ZZZ");
  EXPECT_FALSE(watches(app, "ZZZ"));
  EXPECT_EQ(rows(app), (Syms{"CCC", "AAA"}));
  toggle_watch(app, "ZZZ");  // back on, at the end
  EXPECT_EQ(rows(app), (Syms{"CCC", "AAA", "ZZZ"}));
  // A chosen order orders the records, the symbols without one after them.
  app.orders[WATCH_TAB] = Order{Field::Vol, false};
  EXPECT_EQ(rows(app), (Syms{"AAA", "CCC", "ZZZ"}));
  // The search narrows it as it does every tab.
  app.search_query = "c";
  EXPECT_EQ(rows(app), (Syms{"CCC"}));
  app.search_query = "vol>15";
  EXPECT_EQ(rows(app), (Syms{"CCC"}));
  EXPECT_EQ(tabs_showing(app, "CCC").front(), WATCH_TAB);
}

TEST(WatchList, TheTabIsThereOnlyWhileTheListHoldsASymbol) {
  App app = market();
  handle_key(char_key(U'0'), app, {10});
  EXPECT_EQ(app.tab, 0u);  // no list: 0 is not a tab
  handle_key(code_key(KeyCode::BackTab), app, {10});
  EXPECT_EQ(app.tab, AH_TAB);  // before 1 comes 9
  handle_key(code_key(KeyCode::Tab), app, {10});
  EXPECT_EQ(app.tab, 0u);

  // w in a symbol's box puts it on the list, and takes it off again.
  app.record = "BBB";
  handle_key(char_key(U'w'), app, {10});
  EXPECT_TRUE(watches(app, "BBB"));
  handle_key(code_key(KeyCode::Esc), app, {10});
  handle_key(code_key(KeyCode::BackTab), app, {10});
  EXPECT_EQ(app.tab, WATCH_TAB);  // now before 1 comes 0
  handle_key(code_key(KeyCode::BackTab), app, {10});
  EXPECT_EQ(app.tab, AH_TAB);
  handle_key(code_key(KeyCode::Tab), app, {10});
  EXPECT_EQ(app.tab, WATCH_TAB);
  app.scroll = 3;
  handle_key(char_key(U'0'), app, {10});
  EXPECT_EQ(app.scroll, 0u);
  // The last symbol off while tab 0 is shown: tab 1.
  app.record = "BBB";
  handle_key(char_key(U'w'), app, {10});
  EXPECT_EQ(app.watch.size(), 0u);
  EXPECT_EQ(app.tab, 0u);
  EXPECT_EQ(app.record, "BBB");  // the box stays open
}

}  // namespace
}  // namespace tickvane::core
