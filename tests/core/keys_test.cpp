/*
 * Checks what handle_key does to an App's tab, scroll, search text and search mode, and which
 * effect it returns. Most cases go through press, which writes a starting View into the App, sends
 * one key and reads the View back; run does this for a table of cases on a shared App. Tests that
 * need more state, such as the feed's phase or an open record box, set the App up themselves and
 * call handle_key directly. The scroll tests all rest on one limit, the rows listed minus the page
 * size and at least 0.
 */
#include "core/keys.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "core/tabs.hpp"

namespace tickvane::core {
namespace {

// The largest scroll the type holds: adding 1 without a guard would wrap to 0, so a Down or
// PageDown from here shows whether the sum is protected.
constexpr std::uint64_t HUGE_SCROLL = std::numeric_limits<std::uint64_t>::max();

// An App whose tab 0 ("1:Volume") has `rows` rows.
App app_with_rows(std::size_t rows) {
  // The cap of 1000 is above the row counts used here, so it cuts nothing unless a test lowers
  // max_rows.
  App app(1000);
  for (std::size_t i = 0; i < rows; ++i) {
    SymbolRow r;
    r.sym = "S" + std::to_string(i);
    r.last = 1;
    app.symbol_map.insert_or_assign(std::move(r), {});
  }
  return app;
}

// The view state handle_key may change, and what it returned.
struct View {
  std::size_t tab;
  std::uint64_t scroll;
  std::string query;
  bool search_mode;
  // Last and false by default, so a wanted View may leave it out. In a starting View it has no
  // effect, as press does not read it.
  bool quit = false;
  bool operator==(const View&) const = default;
};

// Lets gtest print both Views in words when a comparison fails.
std::ostream& operator<<(std::ostream& os, const View& v) {
  return os << "{tab " << v.tab << ", scroll " << v.scroll << ", query \"" << v.query << "\", "
            << (v.search_mode ? "search" : "normal") << (v.quit ? ", quit" : "") << "}";
}

// Sets the four view fields and nothing else. Whatever else a key changes in the App, such as the
// open help, a pause or the record box, stays for the next call on the same App.
View press(App& app, const View& from, const KeyEvent& key, std::size_t page_size = 10) {
  app.tab = from.tab;
  app.scroll = from.scroll;
  app.search_query = from.query;
  app.search_mode = from.search_mode;
  // Any effect but Quit reads as false here, so a test that cares about Retry or Suspend has to
  // look at the result of handle_key itself.
  bool quit = handle_key(key, app, {page_size}) == Effect::Quit;
  return {app.tab, app.scroll, app.search_query, app.search_mode, quit};
}

struct Case {
  const char* what;
  View from;
  KeyEvent key;
  View want;
};

// The cases share one App and run in order. A key that opens the help or a box would change what
// the cases after it meet, so such keys belong in a test with an App of their own.
void run(App& app, std::initializer_list<Case> cases, std::size_t page_size = 10) {
  for (const auto& c : cases) EXPECT_EQ(press(app, c.from, c.key, page_size), c.want) << c.what;
}

TEST(NormalKeys, Commands) {
  App app = app_with_rows(100);
  // No symbol S0 to S99 contains "ab", so this view lists no rows and its scroll limit is 0. Up
  // still goes from 5 to 4, since moving up does not apply the limit; the Down and PageDown cases
  // start from an empty query because here they would drop to 0.
  const View at5{2, 5, "ab", false};
  run(app,
      {
          {"Up", at5, code_key(KeyCode::Up), {2, 4, "ab", false}},
          {"k", at5, char_key(U'k'), {2, 4, "ab", false}},
          {"Up at 0", {2, 0, "ab", false}, code_key(KeyCode::Up), {2, 0, "ab", false}},
          {"PageUp", {0, 25, "", false}, code_key(KeyCode::PageUp), {0, 15, "", false}},
          {"PageUp near top", {0, 4, "", false}, code_key(KeyCode::PageUp), {0, 0, "", false}},
          {"Down", {0, 5, "", false}, code_key(KeyCode::Down), {0, 6, "", false}},
          {"j", {0, 5, "", false}, char_key(U'j'), {0, 6, "", false}},
          {"PageDown", {0, 5, "", false}, code_key(KeyCode::PageDown), {0, 15, "", false}},
          {"/", at5, char_key(U'/'), {2, 0, "", true}},
          {"1", at5, char_key(U'1'), {0, 0, "ab", false}},
          {"5", at5, char_key(U'5'), {4, 0, "ab", false}},
          {"9", at5, char_key(U'9'), {8, 0, "ab", false}},
          {"same tab", {4, 5, "", false}, char_key(U'5'), {4, 0, "", false}},
          {"0", at5, char_key(U'0'), at5},
          {"q", at5, char_key(U'q'), {2, 5, "ab", false, true}},
          {"Ctrl+q", at5, char_key(U'q', MOD_CONTROL), {2, 5, "ab", false, true}},
          {"Ctrl+c", at5, char_key(U'c', MOD_CONTROL), {2, 5, "ab", false, true}},
          {"Ctrl+Alt+c", at5, char_key(U'c', MOD_CONTROL | MOD_ALT), {2, 5, "ab", false, true}},
          {"c", at5, char_key(U'c'), at5},
          {"Alt+c", at5, char_key(U'c', MOD_ALT), at5},
          {"Q", at5, char_key(U'Q', MOD_SHIFT), at5},
          {"J", at5, char_key(U'J', MOD_SHIFT), at5},
          {"K", at5, char_key(U'K', MOD_SHIFT), at5},
          {"Alt+4", at5, char_key(U'4', MOD_ALT), {3, 0, "ab", false}},
          {"Esc", at5, code_key(KeyCode::Esc), {2, 0, "", false}},
          {"Esc, empty query", {2, 5, "", false}, code_key(KeyCode::Esc), {2, 0, "", false}},
          {"Enter", at5, code_key(KeyCode::Enter), at5},
          {"Backspace", at5, code_key(KeyCode::Backspace), at5},
          {"Left", at5, code_key(KeyCode::Left), {1, 0, "ab", false}},
          {"Home", at5, code_key(KeyCode::Home), {2, 0, "ab", false}},
          {"Insert", at5, code_key(KeyCode::Insert), at5},
          {"F2", at5, KeyEvent{KeyCode::F, 0, 2}, at5},
          {"x", at5, char_key(U'x'), at5},
      });
}

// r asks for the next attempt while the feed waits for it, and for a new connection while it
// is open (the loop knows whether it has been quiet long enough), only in normal mode,
// leaving the view alone.
TEST(NormalKeys, RAsksForTheNextAttemptWhileTheFeedWaitsOrIsOpen) {
  struct RCase {
    const char* what;
    FeedPhase phase;
    bool search_mode;
    Effect effect;
  } cases[] = {
      {"waiting", FeedPhase::waiting, false, Effect::Retry},
      {"an attempt runs", FeedPhase::connecting, false, Effect::None},
      {"the feed is open", FeedPhase::open, false, Effect::Reconnect},
      {"typed into a search", FeedPhase::waiting, true, Effect::None},
      {"typed into a search, open", FeedPhase::open, true, Effect::None},
  };
  for (const RCase& c : cases) {
    App app = app_with_rows(3);
    // The phase is set by hand, so no connection is needed to reach each answer.
    app.connection.phase = c.phase;
    app.tab = 2;
    app.scroll = 1;
    app.search_mode = c.search_mode;
    const Effect effect = handle_key(char_key(U'r'), app, {10});
    EXPECT_EQ(effect, c.effect) << c.what;
    // In search mode the r is text and typing puts the scroll back to 0, so the view is compared
    // only in normal mode.
    if (!c.search_mode) {
      EXPECT_EQ(app.tab, 2u) << c.what;
      EXPECT_EQ(app.scroll, 1u) << c.what;
    }
  }
}

// The kind of a key event makes no difference: a Release of Down still moves 5 to 6, and a Release
// of q still quits.
TEST(NormalKeys, ReleaseAndRepeatActLikePress) {
  App app = app_with_rows(100);
  for (KeyKind kind : {KeyKind::Repeat, KeyKind::Release}) {
    KeyEvent down = code_key(KeyCode::Down);
    down.kind = kind;
    EXPECT_EQ(press(app, {0, 5, "", false}, down), (View{0, 6, "", false}));
    KeyEvent q = char_key(U'q');
    q.kind = kind;
    EXPECT_TRUE(press(app, {0, 5, "", false}, q).quit);
  }
}

// Moving down ends at the smaller of the new place and the limit. With 100 rows and a page of 29
// the limit is 71, so PageDown from 60 gives 71 and not 89. With 34 rows it is 5, so Down from 40,
// as after rows have gone, drops to 5, while Up only steps to 39. A page of 0 makes the limit the
// row count itself. The huge values check that neither the sum nor the difference wraps: PageUp
// from 50 by the largest page must give 0.
TEST(NormalKeys, ScrollLimit) {
  struct LimitCase {
    const char* what;
    std::size_t rows;
    std::size_t page;
    std::uint64_t from;
    KeyEvent key;
    std::uint64_t want;
  };
  const KeyEvent down = code_key(KeyCode::Down), up = code_key(KeyCode::Up),
                 pgdn = code_key(KeyCode::PageDown), pgup = code_key(KeyCode::PageUp);
  const LimitCase cases[] = {
      {"PageDown stops at the limit", 100, 29, 60, pgdn, 71},
      {"Down at the limit stays", 100, 29, 71, down, 71},
      {"Down below the limit", 100, 29, 70, down, 71},
      {"PageUp from 10", 100, 29, 10, pgup, 0},
      {"Down above the limit drops to it", 34, 29, 40, down, 5},
      {"PageDown above the limit drops to it", 34, 29, 40, pgdn, 5},
      {"Up above the limit", 34, 29, 40, up, 39},
      {"Down on an empty tab", 0, 29, 0, down, 0},
      {"j when all rows fit", 29, 29, 0, char_key(U'j'), 0},
      {"Down when fewer rows than a page", 10, 29, 0, down, 0},
      {"page 0: PageUp keeps scroll", 100, 0, 30, pgup, 30},
      {"page 0: PageDown keeps scroll", 100, 0, 30, pgdn, 30},
      {"page 0: PageDown above the limit", 100, 0, 130, pgdn, 100},
      {"page 0: Down reaches the row count", 100, 0, 99, down, 100},
      {"page 0: Down stops at the row count", 100, 0, 100, down, 100},
      {"huge scroll: Down", 100, 29, HUGE_SCROLL, down, 71},
      {"huge scroll: PageDown", 100, 29, HUGE_SCROLL, pgdn, 71},
      {"huge scroll: Up", 100, 29, HUGE_SCROLL, up, HUGE_SCROLL - 1},
      {"huge page: PageUp", 100, std::numeric_limits<std::size_t>::max(), 50, pgup, 0},
      {"huge page: PageDown", 100, std::numeric_limits<std::size_t>::max(), 50, pgdn, 0},
  };
  for (const auto& c : cases) {
    App app = app_with_rows(c.rows);
    EXPECT_EQ(press(app, {0, c.from, "", false}, c.key, c.page).scroll, c.want) << c.what;
  }
}

TEST(NormalKeys, LimitFollowsTheSearchAndTheCap) {
  App app = app_with_rows(100);
  app.max_rows = 40;  // the cap bounds a symbol tab
  // The cap leaves 40 of the 100 rows, so the limit is 40 - 29 = 11 and PageDown from 0 stops
  // there.
  EXPECT_EQ(press(app, {0, 0, "", false}, code_key(KeyCode::PageDown), 29).scroll, 11u);
  app.search_query = "S1";  // S1, S10..S19: 11 rows
  // The limit is now 11 - 5 = 6, so Down from 9 falls back to 6.
  EXPECT_EQ(press(app, {0, 9, "S1", false}, code_key(KeyCode::Down), 5).scroll, 6u);
}

TEST(NormalKeys, AfterHoursLimitIgnoresTheCap) {
  App app(3);
  // Runs to 50 inclusive: A0 to A49 and then OTHER, 51 rows against a cap of 3.
  for (int i = 0; i <= 50; ++i) {
    AhRow r;
    r.sym = i < 50 ? "A" + std::to_string(i) : "OTHER";
    app.ah_rows.push_back(r);
  }
  EXPECT_EQ(press(app, {AH_TAB, 0, "", false}, code_key(KeyCode::PageDown), 20).scroll, 20u);
  // 30 + 20 would be 50, but the limit is 51 - 20 = 31. Were the cap applied, three rows would fit
  // the page and the scroll would be 0.
  EXPECT_EQ(press(app, {AH_TAB, 30, "", false}, code_key(KeyCode::PageDown), 20).scroll, 31u);
  // The search "a" matches the 50 A rows in either case but not OTHER, so the limit is 30 and Down
  // stays; with OTHER counted it would reach 31.
  EXPECT_EQ(press(app, {AH_TAB, 30, "a", false}, code_key(KeyCode::Down), 20).scroll, 30u);
}

TEST(SearchKeys, Editing) {
  App app = app_with_rows(100);
  // Starts at scroll 7 to show what resets it: typing and Backspace go to the top, even Backspace
  // on an empty query, while Enter keeps the place. "ab" is no symbol of this App, so Enter opens
  // no record box that would stay for later cases.
  const View typing{3, 7, "ab", true};
  run(app,
      {
          {"letter", typing, char_key(U'x'), {3, 0, "abx", true}},
          {"q is typed", typing, char_key(U'q'), {3, 0, "abq", true}},
          {"Q is typed", typing, char_key(U'Q', MOD_SHIFT), {3, 0, "abQ", true}},
          {"digit is typed", typing, char_key(U'9'), {3, 0, "ab9", true}},
          {"j is typed", typing, char_key(U'j'), {3, 0, "abj", true}},
          {"slash is typed", typing, char_key(U'/'), {3, 0, "ab/", true}},
          {"Ctrl+C types c", typing, char_key(U'c', MOD_CONTROL), {3, 0, "abc", true}},
          {"two-byte", typing, char_key(U'\u00DF'), {3, 0, "ab\xC3\x9F", true}},
          {"four-byte", typing, char_key(U'\U0001F600'), {3, 0, "ab\xF0\x9F\x98\x80", true}},
          {"Backspace", typing, code_key(KeyCode::Backspace), {3, 0, "a", true}},
          {"Backspace, multi-byte",
           {3, 7, "a\xE2\x82\xAC", true},
           code_key(KeyCode::Backspace),
           {3, 0, "a", true}},
          {"Backspace, empty", {3, 7, "", true}, code_key(KeyCode::Backspace), {3, 0, "", true}},
          {"Enter keeps query and scroll", typing, code_key(KeyCode::Enter), {3, 7, "ab", false}},
          {"Esc", typing, code_key(KeyCode::Esc), {3, 0, "", false}},
          {"Down ignored", typing, code_key(KeyCode::Down), typing},
          {"PageUp ignored", typing, code_key(KeyCode::PageUp), typing},
          {"Delete ignored", typing, code_key(KeyCode::Delete), typing},
          {"F5 ignored", typing, KeyEvent{KeyCode::F, 0, 5}, typing},
      });
}

TEST(SearchKeys, ReleaseEventTypes) {
  App app = app_with_rows(0);
  KeyEvent x = char_key(U'x');
  x.kind = KeyKind::Release;
  EXPECT_EQ(press(app, {0, 0, "", true}, x), (View{0, 0, "x", true}));
}

TEST(SearchKeys, TypingThenBackspaceRestores) {
  App app = app_with_rows(0);
  app.search_mode = true;
  app.search_query = "Gr";
  // These take 2, 3, 4 and 1 bytes in UTF-8. Backspace must remove the whole character, since
  // taking one byte would leave a broken sequence in the query. Each round ends at "Gr" again,
  // where the next begins.
  for (char32_t c : {U'\u00FC', U'\u20AC', U'\U0001F600', U'n'}) {
    const std::string before = app.search_query;
    EXPECT_EQ(handle_key(char_key(c), app, {10}), Effect::None);
    // Without this check, a handler that ignored both keys would pass.
    EXPECT_NE(app.search_query, before);
    EXPECT_EQ(handle_key(code_key(KeyCode::Backspace), app, {10}), Effect::None);
    // Cast to a number because C++20 deletes the stream output of char32_t on a narrow stream.
    EXPECT_EQ(app.search_query, before) << static_cast<std::uint32_t>(c);
  }
}

TEST(Keys, SearchSessionRoundTrip) {
  App app = app_with_rows(100);
  app.scroll = 12;
  for (const KeyEvent& k :
       {char_key(U'/'), char_key(U's'), char_key(U'1'), code_key(KeyCode::Enter)})
    EXPECT_EQ(handle_key(k, app, {10}), Effect::None);
  EXPECT_EQ(app.search_query, "s1");
  EXPECT_FALSE(app.search_mode);
  // The lower-case search finds S1 and S10 to S19.
  EXPECT_EQ(app.total_rows(), 11u);
  // S1 was typed whole: its box is open over the search kept, and Esc closes only the box.
  EXPECT_EQ(app.record, "S1");
  EXPECT_EQ(handle_key(char_key(U'3'), app, {10}), Effect::None);
  // The open box holds back the digit, which would otherwise have selected tab 2.
  EXPECT_EQ(app.tab, 0u);
  EXPECT_EQ(handle_key(code_key(KeyCode::Esc), app, {10}), Effect::None);
  EXPECT_EQ(app.record, "");
  // With no box open, Esc in normal mode clears the query, so the box has to be dealt with first
  // for the text to survive.
  EXPECT_EQ(app.search_query, "s1");
  EXPECT_EQ(handle_key(char_key(U'3'), app, {10}), Effect::None);  // tabs keep the search text
  EXPECT_EQ(app.search_query, "s1");
  EXPECT_EQ(handle_key(char_key(U'q'), app, {10}), Effect::Quit);
}

}  // namespace
}  // namespace tickvane::core
