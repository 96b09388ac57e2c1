/*
 * Draws the one-line footer into a small Buffer with render_footer and reads it back as text, as
 * colour letters or as attributes. A line runs from the search indicator through the notes
 * (paused, alert, copied) and the key hints to the position. When room is short, key hints give
 * way first, then notes, and the indicator last. The first tests pin exact lines for chosen
 * widths; WholeItemsAtEveryWidthWithEveryNote checks the rules behind them over a wide range. Many
 * calls fill FooterInfo by position, so a change in the order of its fields changes what they
 * mean.
 */
#include "ui/footer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "core/watch.hpp"
#include "screen_util.hpp"

namespace tickvane::ui {
namespace {

// The hints of normal mode on a line with room for all of them, together with the two blanks
// before the position.
constexpr const char* KEYS =
    "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  ?:help  ";

// The position is the scroll offset plus one, held to the count: offset 4 of 5 gives 5/5, and so
// does offset 7. An empty table gives 0/0 whatever the offset.
TEST(FooterTest, PositionNeverPassesTheCount) {
  struct Case {
    std::uint64_t scroll, count;
    const char* position;
  };
  // Adding one to this offset would wrap round to 0, so the limit has to apply before the
  // addition. One less still works: its position is the largest number itself.
  constexpr auto LARGEST = std::numeric_limits<std::uint64_t>::max();
  for (const auto& [scroll, count, position] : {Case{0, 0, "0/0"},
                                                {9, 0, "0/0"},
                                                {0, 5, "1/5"},
                                                {4, 5, "5/5"},
                                                {7, 5, "5/5"},
                                                {LARGEST, 3, "3/3"},
                                                {LARGEST - 1, LARGEST, "18446744073709551615/18446744073709551615"},
                                                {LARGEST, LARGEST, "18446744073709551615/18446744073709551615"}}) {
    // The hints take 76 cells and the longest position 41, so on 140 cells nothing gives way and
    // the text can be compared whole.
    term::Buffer buf({0, 0, 140, 1});
    render_footer({.scroll = scroll, .count = count, .indicator = {}, .copied = {}}, buf, buf.area());
    EXPECT_EQ(testing::trimmed(buf, 0), std::string(KEYS) + position) << scroll << " " << count;
  }
}

// fg_line gives one letter a cell, lined up here under the text: y for the keys, d for the
// position, and a blank for the words after the colons.
TEST(FooterTest, ColoursOfThePieces) {
  term::Buffer buf({0, 0, 90, 1});
  render_footer({.scroll = 0, .count = 412, .indicator = {}, .copied = {}}, buf, buf.area());
  EXPECT_EQ(buf.line_text(0),
            "1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  ?:help  1/412         ");
  EXPECT_EQ(testing::fg_line(buf, 0),
            "yyy       yyyy         yyyyyyyyy       y         yyy        y       y       ddddd         ");
  EXPECT_EQ(testing::attr_line(buf, 0), std::string(90, ' '));
}

// Which keys are offered in which mode, where the indicator goes, and which
// hints give way on a short line: never the indicator, the position or the
// hints of search, clear and quit.
constexpr const char* LONG_QUERY = "abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMN";

// Widths are exact. "/:search  Esc:clear  q:quit  ?:help  1/5" takes 40 cells, so at 39 the help
// hint goes. At 60 the tabs hint still fits, making 50, but the scroll hint would need 13 more.
TEST(FooterTest, KeysOfTheModeAndTheIndicator) {
  struct Case {
    const char* what;
    std::uint16_t width;
    std::uint8_t mode;
    // Holds whether the query is being typed, its text, and the part that was not understood.
    // Typing shows "Search: " and a "_" at the end, even for an empty query; a kept query shows
    // "Filter: " without it.
    SearchIndicator indicator;
    const char* text;
  };
  // A cut query gets the room the rest leaves. Of 78 cells, the two hints, the position and their
  // gaps take 30, and "Search: " with "_" takes 9. That leaves 39: the "…" and the last 38 of the
  // 50 characters, from m on. In the row of width 43 only 4 cells are left: the "…", one wide
  // character, and a cell too narrow for another.
  const Case cases[] = {
      {"search keys while typing", 78, core::SEARCH, {}, "Enter:filter  Esc:clear  1/5"},
      {"typing, with the indicator", 78, core::SEARCH, {true, "xyz", ""},
       "Search: xyz_  Enter:filter  Esc:clear  1/5"},
      {"an empty search being typed", 78, core::SEARCH, {true, "", ""}, "Search: _  Enter:filter  Esc:clear  1/5"},
      {"a kept filter at 80 columns", 78, core::NORMAL, {false, "xyz", ""},
       "Filter: xyz  1-9:tabs  ↑↓jk:scroll  /:search  Esc:clear  q:quit  ?:help  1/5"},
      {"a kept filter with room for all", 100, core::NORMAL, {false, "xyz", ""},
       "Filter: xyz  1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  ?:help  1/5"},
      {"a long filter", 78, core::NORMAL, {false, "abcdefghijklmnopqrst", ""},
       "Filter: abcdefghijklmnopqrst  /:search  Esc:clear  q:quit  ?:help  1/5"},
      {"a longer filter", 78, core::NORMAL, {false, "abcdefghijklmnopqrstuvwxyz0", ""},
       "Filter: abcdefghijklmnopqrstuvwxyz0  /:search  Esc:clear  q:quit  ?:help  1/5"},
      {"no filter, a narrow line", 60, core::NORMAL, {},
       "1-9:tabs  /:search  Esc:clear  q:quit  ?:help  1/5"},
      {"?:help gives way last", 40, core::NORMAL, {}, "/:search  Esc:clear  q:quit  ?:help  1/5"},
      {"and then it too", 39, core::NORMAL, {}, "/:search  Esc:clear  q:quit  1/5"},
      {"too narrow for the rest: whole hints give way", 30, core::NORMAL, {false, "xyz", ""},
       "Filter: xyz  /:search  1/5"},
      // Longer than the line: the front gives way, the end typed last stays.
      {"a search longer than the line", 78, core::SEARCH, {true, LONG_QUERY, ""},
       "Search: …mnopqrstuvwxyz0123456789ABCDEFGHIJKLMN_  Enter:filter  Esc:clear  1/5"},
      {"a filter longer than the line", 78, core::NORMAL, {false, LONG_QUERY, ""},
       "Filter: …pqrstuvwxyz0123456789ABCDEFGHIJKLMN  /:search  Esc:clear  q:quit  1/5"},
      {"a wide character that would not fit whole", 43, core::SEARCH, {true, "日本語日本語日本語", ""},
       "Search: …語_  Enter:filter  Esc:clear  1/5"},
      // What the line could not read follows it, and stays when the front gives way.
      {"a condition not understood", 78, core::SEARCH, {true, "last>1 price>5", "price>5"},
       "Search: last>1 price>5_  not understood: price>5  Enter:filter  Esc:clear  1/5"},
      {"not understood, the line too long", 80, core::NORMAL, {false, LONG_QUERY, "x>y"},
       "Filter: …89ABCDEFGHIJKLMN  not understood: x>y  /:search  Esc:clear  q:quit  1/5"},
  };
  for (const Case& c : cases) {
    term::Buffer buf({0, 0, c.width, 1});
    render_footer({0, 5, c.mode, c.indicator, false, false, {}}, buf, buf.area());
    EXPECT_EQ(testing::trimmed(buf, 0), c.text) << c.what;
  }
}

// The tab keys named are those on the bar: 0 with them while the watch tab is
// there. The hint gives way at the same width either way.
TEST(FooterTest, TabKeysNameTheWatchTabWhileItIsOnTheBar) {
  // Both spellings are eight cells wide. With their gap they add 10 to the 40 cells of the hints
  // that stay, so they fit at 50 and not at 49.
  for (const bool watch_tab : {false, true}) {
    const std::string tabs = watch_tab ? "0-9:tabs" : "1-9:tabs";
    const std::pair<std::uint16_t, std::string> widths[] = {
        {100, tabs + "  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  ?:help  1/5"},
        {50, tabs + "  /:search  Esc:clear  q:quit  ?:help  1/5"},
        {49, "/:search  Esc:clear  q:quit  ?:help  1/5"}};
    for (const auto& [width, text] : widths) {
      term::Buffer buf({0, 0, width, 1});
      FooterInfo info;
      info.count = 5;
      info.watch_tab = watch_tab;
      render_footer(info, buf, buf.area());
      EXPECT_EQ(testing::trimmed(buf, 0), text) << width;
    }
  }
  // Drawn from the App: a watched symbol puts the watch tab on the bar.
  core::App app(10);
  // Nothing is watched yet, so the toggle adds the symbol.
  core::toggle_watch(app, "AAPL");
  // The region has rows 0 to 11, and the footer is row 10, the last but one.
  const term::Buffer region = testing::table_region(app, 100, 12);
  EXPECT_TRUE(testing::inside(region, 10).starts_with("0-9:tabs  ")) << testing::inside(region, 10);
}

// Two footers share one buffer, each drawn into its own row through the area argument.
TEST(FooterTest, IndicatorColours) {
  term::Buffer buf({0, 0, 44, 2});
  render_footer({0, 0, core::SEARCH, {true, "ab", ""}, false, false, {}}, buf, {0, 0, 44, 1});
  render_footer({0, 0, core::NORMAL, {false, "ab", ""}, false, false, {}}, buf, {0, 1, 44, 1});
  const auto rep = [](char c, std::size_t n) { return std::string(n, c); };
  // "Search: ab_" is 11 cells in the colour of the keys, the typing mark included. After the gap
  // come "Enter", "Esc" and the position "0/0"; together with the blanks that makes 44.
  EXPECT_EQ(testing::fg_line(buf, 0), rep('y', 11) + rep(' ', 2) + rep('y', 5) + rep(' ', 9) +
                                          rep('y', 3) + rep(' ', 8) + rep('d', 3) + rep(' ', 3));
  // A kept filter has a colour of its own, c, over the 10 cells of "Filter: ab". The y after the
  // gap is the "/" of the search hint.
  EXPECT_EQ(testing::fg_line(buf, 1).substr(0, 13), rep('c', 10) + rep(' ', 2) + "y");
}

// The first 11 cells are "Filter: a>b". The red begins right after them, so the two blanks before
// "not understood" belong to the red piece.
TEST(FooterTest, WhatIsNotUnderstoodIsRed) {
  term::Buffer buf({0, 0, 60, 1});
  render_footer({0, 0, core::NORMAL, {false, "a>b", "a>b"}, false, false, {}}, buf, buf.area());
  EXPECT_EQ(testing::fg_line(buf, 0).substr(0, 31), std::string(11, 'c') + std::string(20, 'r'));
}

// Only conditions that cannot be read are reported, in the order typed and with one blank between
// them: foo is no known field, and vol>x has no number. "Last>1" is read in spite of its capital,
// and "tech" is a plain search word.
TEST(FooterTest, TheIndicatorOfTheAppsLine) {
  core::App app(10);
  app.search_query = "Last>1 foo>2 tech vol>x";
  const SearchIndicator got = search_indicator(app.search_mode, app.search_query);
  EXPECT_EQ(got.query, "Last>1 foo>2 tech vol>x");
  EXPECT_EQ(got.unread, "foo>2 vol>x");
  EXPECT_FALSE(got.typing);
}

// What the last keys did stays on the line however short it is; the help
// offers its own keys.
TEST(FooterTest, PausedAlertCopiedAndTheHelpKeys) {
  // The copied field holds the symbol alone; the footer puts the sentence round it. OSC 52 is the
  // terminal sequence that sets the clipboard.
  struct Case {
    const char* what;
    std::uint16_t width;
    std::uint8_t mode;
    bool paused;
    bool alert;
    const char* copied;
    const char* text;
  };
  // The copied note takes 35 cells and a gap, so at 100 cells the page hint is the one that has to
  // go, and the rest fills the line exactly. With all three notes at 78 cells even q:quit gives
  // way: it would bring the line to 84.
  const Case cases[] = {
      {"paused", 100, core::NORMAL, true, false, "",
       "paused  1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  ?:help  1/5"},
      {"copied", 100, core::NORMAL, false, false, "AAPL",
       "AAPL sent to the clipboard (OSC 52)  1-9:tabs  ↑↓jk:scroll  /:search  Esc:clear  q:quit  ?:help  1/5"},
      {"both, at 80 columns", 78, core::NORMAL, true, false, "AAPL",
       "paused  AAPL sent to the clipboard (OSC 52)  /:search  Esc:clear  q:quit  1/5"},
      {"alert", 100, core::NORMAL, false, true, "",
       "alert  1-9:tabs  ↑↓jk:scroll  PgUp/PgDn:page  /:search  Esc:clear  q:quit  ?:help  1/5"},
      {"all three, at 80 columns", 78, core::NORMAL, true, true, "AAPL",
       "paused  alert  AAPL sent to the clipboard (OSC 52)  /:search  Esc:clear  1/5"},
      {"the help", 78, core::HELP, false, false, "", "↑↓jk:scroll  PgUp/PgDn:page  Esc/q/?:close  1/5"},
  };
  for (const Case& c : cases) {
    term::Buffer buf({0, 0, c.width, 1});
    render_footer({0, 5, c.mode, {}, c.paused, c.alert, c.copied}, buf, buf.area());
    EXPECT_EQ(testing::trimmed(buf, 0), c.text) << c.what;
  }
}

// At every width from 30 to 200, in each mode, with every combination of notes: the line
// fits, ends in the position, and holds only whole items; what gives way goes in order.
TEST(FooterTest, WholeItemsAtEveryWidthWithEveryNote) {
  // The note has a long and a short wording, and either counts as whole. The short one may appear
  // only when no key hint is left on the line.
  const std::string copied_long = "AAPL sent to the clipboard (OSC 52)";
  const std::string copied_short = "AAPL sent (OSC 52)";
  // The hints of all the modes tried below. A new or reworded hint has to be added here, or the
  // test reports it as a cut item.
  const std::vector<std::string> hints = {"1-9:tabs", "↑↓jk:scroll", "PgUp/PgDn:page", "/:search",
                                          "Esc:clear", "q:quit", "?:help", "Enter:filter",
                                          "Esc/q/?:close", "Esc/q:close", "w:watch"};
  // No query, a short one typed and kept, a long one typed and kept, and one with a part that is
  // not understood.
  const SearchIndicator indicators[] = {
      {}, {true, "xyz", ""}, {false, "xyz", ""}, {true, LONG_QUERY, ""}, {false, "vol> xyz", "vol>"}};
  for (std::uint8_t mode : {core::NORMAL, core::SEARCH, core::HELP, core::RECORD}) {
    for (const SearchIndicator& indicator : indicators) {
      // Counts through the four combinations of two notes: bit 0 is paused, bit 1 is alert.
      for (int notes = 0; notes < 4; ++notes) {
        const bool paused = (notes & 1) != 0, alert = (notes & 2) != 0;
        for (const char* copy : {"", "AAPL"}) {
          // Reset for each combination, since only lines that differ in nothing but their width
          // can be compared.
          std::string previous;
          std::size_t previous_shown = 0;
          for (std::uint16_t width = 30; width <= 200; ++width) {
            // One test draws thousands of lines, so a failure has to say which one it was.
            SCOPED_TRACE(::testing::Message() << "mode " << int(mode) << " width " << width
                                            << " paused " << paused << " alert " << alert
                                            << " copied '" << copy
                                            << "' query '" << indicator.query << "'");
            term::Buffer buf({0, 0, width, 1});
            render_footer({12, 40, mode, indicator, paused, alert, copy}, buf, buf.area());
            const std::string line = testing::trimmed(buf, 0);
            ASSERT_LE(term::display_width(line), width);
            ASSERT_TRUE(line.ends_with("13/40")) << line;
            std::vector<std::string> items;
            // Items are split at two blanks, which works because they hold only single blanks
            // inside. In "paused  q:quit  13/40" they start at 0, 8 and 16. After the last one
            // find returns npos, which min turns into the length 21, and the next start of 23 ends
            // the loop.
            for (std::size_t at = 0, gap; at < line.size(); at = gap + 2) {
              gap = std::min(line.find("  ", at), line.size());
              items.push_back(line.substr(at, gap - at));
            }
            items.pop_back();  // the position
            // Both flags are updated at the end of the loop body, so the order checks see only the
            // items to the left of the current one.
            bool hint_seen = false, note_seen = false;
            for (const std::string& item : items) {
              const bool hint = std::find(hints.begin(), hints.end(), item) != hints.end();
              const bool note = item == "paused" || item == "alert" || item == copied_long ||
                                item == copied_short;
              // The indicator's words it could not read are its own last piece.
              const bool shown_query = item.starts_with("Search: ") || item.starts_with("Filter: ") ||
                                       (item == "not understood: vol>" && !indicator.unread.empty());
              EXPECT_TRUE(hint || note || shown_query) << "a cut item: '" << item << "' in " << line;
              EXPECT_FALSE(shown_query && (hint_seen || note_seen)) << "the indicator comes first";
              EXPECT_FALSE(note && hint_seen) << "notes come before the keys";
              hint_seen |= hint;
              note_seen |= note;
            }
            // The notes give way only once every key hint has.
            if (hint_seen) {
              // While a key hint is shown, each note that is set has to be there too, and the
              // copied one in its long wording.
              EXPECT_TRUE(!paused || line.find("paused  ") != std::string::npos) << line;
              EXPECT_TRUE(!alert || line.find("alert  ") != std::string::npos) << line;
              EXPECT_TRUE(!*copy || line.find(copied_long) != std::string::npos) << line;
            }
            // The indicator gives way last, and only where even its narrowest form cannot fit
            // (which every one here does at 60 cells).
            if (indicator.shown() && width >= 60) {
              EXPECT_EQ(line.rfind(indicator.typing ? "Search: " : "Filter: ", 0), 0u) << line;
            }
            // A wider line never shows fewer items (the query may give way to one more).
            const std::size_t shown = static_cast<std::size_t>(
                std::count_if(items.begin(), items.end(), [](const std::string& item) {
                  // The pieces of the query are left out of the count. The copied note counts as
                  // one item in either wording, so going from the short to the long one does not
                  // change the number.
                  return !item.starts_with("Search: ") && !item.starts_with("Filter: ") &&
                         !item.starts_with("not understood: ");
                }));
            EXPECT_GE(shown, previous_shown) << previous;
            previous_shown = shown;
            previous = line;
          }
          // previous now holds the line of 200 cells, which has to show the long wording in every
          // mode.
          ASSERT_TRUE(!*copy || previous.find(copied_long) != std::string::npos);
        }
      }
    }
  }
}

// The area begins at column 5 and is 40 cells wide, just what these hints and the position need.
// The five cells on either side and the rows above and below must stay blank, so the footer goes
// by its area and not by the size of the buffer.
TEST(FooterTest, ANarrowLineIsCutAfterItsLastCell) {
  term::Buffer buf({0, 0, 50, 3});
  render_footer({.scroll = 0, .count = 5, .indicator = {}, .copied = {}}, buf, {5, 1, 40, 1});
  EXPECT_EQ(buf.line_text(1), std::string(5, ' ') + "/:search  Esc:clear  q:quit  ?:help  1/5" +
                                  std::string(5, ' '));
  EXPECT_EQ(testing::trimmed(buf, 0), "");
  EXPECT_EQ(testing::trimmed(buf, 2), "");
}

}  // namespace
}  // namespace tickvane::ui
