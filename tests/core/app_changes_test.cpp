// The change count: what raises it (and so wakes the screen) and what leaves it alone.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "core/app.hpp"
#include "core/keys.hpp"
#include "core/ws_message.hpp"

namespace tickvane::core {
namespace {

// std::to_string writes six decimals, so 1.5 becomes 1.500000 and equal prices give equal text.
// Besides the symbol, only last varies, so row("A", 1) repeats exactly the record that base_app
// stored.
std::string row(const std::string& sym, double last) {
  return R"({"sym":")" + sym + R"(","last":)" + std::to_string(last) +
         R"(,"vol":5,"hod":2,"hodc":0,"dvol":10,"tc":1,"vpm":1})";
}
std::string update(const std::string& rows) { return R"({"type":"update","symbols":[)" + rows + "]}"; }
std::string snapshot(const std::string& rows) {
  return R"({"type":"snapshot","symbols":[)" + rows + "]}";
}
// Only chg varies: afterhours(5) repeats the list base_app stored, while afterhours(6) differs
// from it in that one field.
std::string afterhours(double chg) {
  return R"({"type":"afterhours","symbols":[{"sym":"A","last":2,"prev":1,"chg":)" +
         std::to_string(chg) + R"(,"vol":1,"dvol":2}]})";
}

// An App with symbols A and B (A at 1.0) and one after-hours row (chg 5).
AppHandle base_app() {
  AppHandle app = make_shared_app(100);
  apply_ws_message(app, snapshot(row("A", 1) + "," + row("B", 2)));
  apply_ws_message(app, afterhours(5));
  return app;
}

// The count says when to look, not what changed: every hold that may write raises it,
// whether or not what it wrote shows (the frame's model tells that); reading and the
// feed's messages that change nothing at all (a ping, a text that does not decode) take
// no writing hold and leave it.
TEST(AppChanges, EveryWritingHoldRaisesTheCountAndNothingElseDoes) {
  struct Case {
    const char* what;
    std::function<void(const AppHandle&)> act;
    std::uint64_t raises;
  };
  const Case cases[] = {
      {"update with a new price", [](auto& a) { apply_ws_message(a, update(row("A", 1.5))); }, 1},
      {"update equal to what is held: still data, the age starts again",
       [](auto& a) { apply_ws_message(a, update(row("A", 1))); }, 1},
      {"snapshot", [](auto& a) { apply_ws_message(a, snapshot(row("A", 1))); }, 1},
      {"after-hours list that is the same", [](auto& a) { apply_ws_message(a, afterhours(5)); }, 1},
      {"ping", [](auto& a) { apply_ws_message(a, R"({"type":"ping"})"); }, 0},
      {"message that does not decode", [](auto& a) { apply_ws_message(a, "{"); }, 0},
      {"a key", [](auto& a) { a->with_lock([](App& x) { handle_key(char_key(U'2'), x, {10}); }); }, 1},
      {"a key that changes nothing", [](auto& a) { a->with_lock([](App& x) { handle_key(char_key(U'x'), x, {10}); }); }, 1},
      {"two holds", [](auto& a) {
         a->with_lock([](App& x) { x.tab = 3; });
         a->with_lock([](App& x) { x.tab = 4; });
       }, 2},
      {"reading the App", [](auto& a) { a->read([](const App& x) { (void)x.row_refs(); }); }, 0},
  };
  for (const Case& c : cases) {
    const AppHandle app = base_app();
    const std::uint64_t was = app->changes();
    c.act(app);
    EXPECT_EQ(app->changes() - was, c.raises) << c.what;
  }
}

TEST(AppChanges, TheHookRunsOncePerWritingHoldWithTheLockFree) {
  AppHandle app = make_shared_app(100);
  int calls = 0;
  std::uint64_t seen = 0;
  app->on_change([&] {
    ++calls;
    // Taking the lock here would deadlock if the hook ran under it.
    seen = app->read([&](const App&) { return app->changes(); });
  });
  apply_ws_message(app, R"({"type":"ping"})");
  app->read([](const App&) {});
  EXPECT_EQ(calls, 0);
  apply_ws_message(app, update(row("A", 1) + "," + row("B", 2)));
  EXPECT_EQ(calls, 1) << "one message, one call, however many records";
  app->with_lock([](App& a) { a.connection.opened(FeedClock::time_point{}); });
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(seen, app->changes());
}

}  // namespace
}  // namespace tickvane::core
