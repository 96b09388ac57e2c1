// The change count: what raises it (and so wakes the screen) and what leaves it alone.
// It is derived from what a frame shows, so no writer has to remember to raise it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/app.hpp"
#include "core/keys.hpp"
#include "core/ws_message.hpp"

namespace tickvane::core {
namespace {

std::string row(const std::string& sym, double last) {
  return R"({"sym":")" + sym + R"(","last":)" + std::to_string(last) +
         R"(,"vol":5,"hod":2,"hodc":0,"dvol":10,"tc":1,"vpm":1})";
}
std::string update(const std::string& rows) { return R"({"type":"update","symbols":[)" + rows + "]}"; }
std::string snapshot(const std::string& rows) {
  return R"({"type":"snapshot","symbols":[)" + rows + "]}";
}
std::string afterhours(double chg) {
  return R"({"type":"afterhours","symbols":[{"sym":"A","last":2,"prev":1,"chg":)" +
         std::to_string(chg) + R"(,"vol":1,"dvol":2}]})";
}

// A connected App showing tab 0 with symbols A and B (A at 1.0), one after-hours row
// (chg 5), scrolled to row 1.
AppHandle base_app() {
  AppHandle app = make_shared_app(100);
  set_connected(app, true);
  apply_ws_message(app, snapshot(row("A", 1) + "," + row("B", 2)));
  apply_ws_message(app, afterhours(5));
  app->with_lock([](App& a) { a.scroll = 1; });
  return app;
}

void end_feed(const AppHandle& app, const std::string& detail,
              std::optional<FeedClock::time_point> next = std::nullopt) {
  app->with_lock([&](App& a) { a.connection.ended(Error(ErrorKind::key_refused, detail), next); });
}

void key(const AppHandle& app, const KeyEvent& k) {
  app->with_lock([&](App& a) { handle_key(k, a, 10); });
}
void search_for(const AppHandle& app, const std::string& text) {
  key(app, char_key(U'/'));
  for (char c : text) key(app, char_key(static_cast<char32_t>(c)));
}

TEST(AppChanges, WhatRaisesTheCount) {
  struct Case {
    const char* what;
    std::function<void(const AppHandle&)> before;  // puts the App in the case's state
    std::function<void(const AppHandle&)> act;
    bool raises;
  };
  const auto nothing = [](const AppHandle&) {};
  const Case cases[] = {
      // The feed.
      {"connection lost", nothing, [](auto& a) { set_connected(a, false); }, true},
      {"connected again while connected", nothing, [](auto& a) { set_connected(a, true); }, false},
      {"update with a new price", nothing, [](auto& a) { apply_ws_message(a, update(row("A", 1.5))); }, true},
      {"update with a new symbol", nothing, [](auto& a) { apply_ws_message(a, update(row("C", 3))); }, true},
      {"update equal to what is held", nothing, [](auto& a) { apply_ws_message(a, update(row("A", 1))); }, false},
      {"update, one equal and one changed record", nothing,
       [](auto& a) { apply_ws_message(a, update(row("A", 1) + "," + row("B", 7))); }, true},
      {"snapshot", nothing, [](auto& a) { apply_ws_message(a, snapshot(row("A", 1))); }, true},
      {"empty snapshot over an empty map", [](auto& a) { apply_ws_message(a, snapshot("")); },
       [](auto& a) { apply_ws_message(a, snapshot("")); }, false},
      {"after-hours list that differs", nothing, [](auto& a) { apply_ws_message(a, afterhours(6)); }, true},
      {"after-hours list that is the same", nothing, [](auto& a) { apply_ws_message(a, afterhours(5)); }, false},
      {"ping", nothing, [](auto& a) { apply_ws_message(a, R"({"type":"ping"})"); }, false},
      {"the feed ends, with a reason", nothing, [](auto& a) { end_feed(a, "HTTP 401"); }, true},
      {"a reason with another detail", [](auto& a) { end_feed(a, "HTTP 401"); },
       [](auto& a) { end_feed(a, "HTTP 403"); }, true},
      {"the same end told again", [](auto& a) { end_feed(a, "HTTP 401"); },
       [](auto& a) { end_feed(a, "HTTP 401"); }, false},
      {"the next attempt's time told", [](auto& a) { end_feed(a, "HTTP 401"); },
       [](auto& a) { end_feed(a, "HTTP 401", FeedClock::time_point{} + std::chrono::seconds(5)); },
       true},
      {"an attempt begins", [](auto& a) { end_feed(a, "HTTP 401"); },
       [](auto& a) { a->with_lock([](App& s) { s.connection.connecting(); }); }, true},
      {"r while the feed waits: only the feed hears it", [](auto& a) { end_feed(a, "HTTP 401"); },
       [](auto& a) { key(a, char_key(U'r')); }, false},
      {"message that does not decode", nothing, [](auto& a) { apply_ws_message(a, "{"); }, false},
      // Keys.
      {"tab key to another tab", nothing, [](auto& a) { key(a, char_key(U'2')); }, true},
      {"tab key to the same tab at the top", [](auto& a) { key(a, char_key(U'k')); },
       [](auto& a) { key(a, char_key(U'1')); }, false},
      {"tab key to the same tab, scrolled", nothing, [](auto& a) { key(a, char_key(U'1')); }, true},
      {"up at the top", [](auto& a) { key(a, code_key(KeyCode::Up)); },
       [](auto& a) { key(a, code_key(KeyCode::Up)); }, false},
      {"down when scrolled past the rows", nothing, [](auto& a) { key(a, char_key(U'j')); }, true},
      {"down at the limit", [](auto& a) { key(a, char_key(U'j')); },
       [](auto& a) { key(a, char_key(U'j')); }, false},
      {"unbound key", nothing, [](auto& a) { key(a, char_key(U'x')); }, false},
      {"quit key", nothing, [](auto& a) { key(a, char_key(U'q')); }, false},
      {"function key", nothing, [](auto& a) { key(a, code_key(KeyCode::F)); }, false},
      {"start a search", nothing, [](auto& a) { key(a, char_key(U'/')); }, true},
      {"type into the search", [](auto& a) { search_for(a, "a"); },
       [](auto& a) { key(a, char_key(U'b')); }, true},
      {"backspace on an empty search", [](auto& a) { search_for(a, ""); },
       [](auto& a) { key(a, code_key(KeyCode::Backspace)); }, false},
      {"enter ends the search", [](auto& a) { search_for(a, "a"); },
       [](auto& a) { key(a, code_key(KeyCode::Enter)); }, true},
      {"esc with nothing to clear", [](auto& a) { key(a, code_key(KeyCode::Esc)); },
       [](auto& a) { key(a, code_key(KeyCode::Esc)); }, false},
      {"open the help", nothing, [](auto& a) { key(a, char_key(U'?')); }, true},
      {"scroll the help", [](auto& a) { key(a, char_key(U'?')); },
       [](auto& a) { key(a, char_key(U'j')); }, true},
      {"pause", nothing, [](auto& a) { key(a, char_key(U' ')); }, true},
      {"a paused tab's values change", [](auto& a) { key(a, char_key(U' ')); },
       [](auto& a) { apply_ws_message(a, update(row("B", 9))); }, true},
      // Any writer under the lock, with nothing to remember.
      {"the held symbols replaced by others", [](auto& a) { key(a, char_key(U' ')); },
       [](auto& a) { a->with_lock([](App& x) { x.held = {"B", "A"}; }); }, true},
      {"the held symbols set to what they were", [](auto& a) { key(a, char_key(U' ')); },
       [](auto& a) { a->with_lock([](App& x) { x.held = std::vector<std::string>(x.held); }); }, false},
      {"a copied symbol noted", nothing, [](auto& a) { a->with_lock([](App& x) { x.copied = "A"; }); }, true},
      {"a field set directly", nothing, [](auto& a) { a->with_lock([](App& x) { x.tab = 3; }); }, true},
      {"a field set to what it was", nothing,
       [](auto& a) { a->with_lock([](App& x) { x.scroll = 1; }); }, false},
      {"a change and its undoing in one hold", nothing,
       [](auto& a) { a->with_lock([](App& x) { x.search_mode = true; x.search_query = "a";
                                              x.search_mode = false; x.search_query.clear(); }); },
       false},
      {"after-hours rows set directly", nothing,
       [](auto& a) { a->with_lock([](App& x) { x.ah_rows.push_back(AhRow{.sym = "Z", .name = std::nullopt}); }); }, true},
      // Drawing reads only.
      {"reading the App", nothing, [](auto& a) { a->with_lock([](const App& x) { (void)x.get_rows(); }); },
       false},
  };
  for (const Case& c : cases) {
    const AppHandle app = base_app();
    c.before(app);
    const std::uint64_t was = app->changes();
    const Shown shown_before = app->with_lock([](App& a) { return a.shown(); });
    c.act(app);
    const std::uint64_t now = app->changes();
    EXPECT_EQ(now != was, c.raises) << c.what;
    EXPECT_EQ(app->with_lock([](App& a) { return a.shown(); }) != shown_before, c.raises) << c.what;
  }
}

TEST(AppChanges, TheHookRunsOncePerChangingHoldWithTheLockFree) {
  AppHandle app = make_shared_app(100);
  int calls = 0;
  std::uint64_t seen = 0;
  app->on_change([&] {
    ++calls;
    // Taking the lock here would deadlock if the hook ran under it.
    seen = app->changes();
  });
  set_connected(app, false);
  apply_ws_message(app, R"({"type":"ping"})");
  EXPECT_EQ(calls, 0);
  apply_ws_message(app, update(row("A", 1) + "," + row("B", 2)));
  EXPECT_EQ(calls, 1) << "one message, one call, however many records";
  set_connected(app, true);
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seen, app->changes());
}

}  // namespace
}  // namespace tickvane::core
