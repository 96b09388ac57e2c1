// What the help says, and how it is laid out at widths from a narrow pane to a
// wide screen: every word whole, nothing past its column, two columns where wide.
#include "ui/help.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/bindings.hpp"
#include "screen_util.hpp"
#include "ui/help_lines.hpp"
#include "ui/layout.hpp"
#include "ui/table.hpp"

namespace tickvane::ui {
namespace {

using core::Binding;

// The help names every binding with its words, and says what each tab
// lists and how it orders it.
TEST(Help, ListsEveryBindingColumnAndTab) {
  const std::vector<HelpLine>& lines = help_lines();
  auto has = [&](std::string_view name, std::string_view text) {
    return std::any_of(lines.begin(), lines.end(), [&](const HelpLine& l) {
      if (l.text != text) return false;
      if (name.empty()) return true;
      // Names are whole words of the key column.
      const std::string keys = " " + l.key + " ";
      return keys.find(" " + std::string(name) + " ") != std::string::npos;
    });
  };
  for (const Binding& b : core::bindings()) EXPECT_TRUE(has(b.name, b.words)) << b.name << ": " << b.words;
  for (const ColumnHelp& c : column_help()) EXPECT_TRUE(has(c.name, c.meaning)) << c.name;
  EXPECT_TRUE(has("Prev", "previous close (after-hours tab)"));  // a column of one table only
  EXPECT_TRUE(has("5:Active", "every symbol, by the number of trades (no column shows it), largest first"));
  EXPECT_TRUE(has("4:Gaps", "every symbol, by the size of the gap, up or down, largest first"));
  EXPECT_TRUE(has("3:Losers", "symbols down on the day, by the change, smallest first"));
  EXPECT_TRUE(has("2:Gainers", "symbols up on the day, by the change, largest first"));
  EXPECT_TRUE(has("6:HOD", "symbols that broke their high of day, by the high-of-day breaks, largest first"));
  EXPECT_TRUE(has("8:All", "every symbol, by the symbol, A to Z"));
  EXPECT_TRUE(has("9:AH", "the after-hours gainers, in the order the service sends"));
  EXPECT_TRUE(has("0:Watch", "the watch list (--watch, w in a symbol's box), in its order; shown while it holds a symbol"));
}

std::vector<std::string> words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

// At every width: each piece stays in its column and clear of the pieces
// beside it; the keys and words, read piece by piece, are those of the help's
// entries in order (a word cut in two would read as two); two columns from 130
// cells on, of nearly equal height.
TEST(Help, WrapsAtWordsInItsColumnsAtEveryWidth) {
  std::vector<std::string> written;
  for (const HelpLine& l : help_lines())
    for (std::string_view part : {std::string_view(l.key), std::string_view(l.text)})
      for (std::string& w : words(part)) written.push_back(std::move(w));
  for (std::size_t width = 30; width <= 200; ++width) {
    const HelpLayout& help = help_layout(width);
    const bool two = width >= 130;
    ASSERT_EQ(help.column_width, two ? (width - 2) / 2 : width) << width;
    std::vector<std::string> read;
    std::map<std::uint64_t, std::vector<std::pair<std::size_t, std::size_t>>> taken;  // by row
    std::uint64_t rows_left = 0, rows_right = 0;
    for (const HelpPiece& p : help.pieces) {
      const bool right = p.x >= help.column_width;
      ASSERT_TRUE(two || !right) << width;
      const std::size_t end = p.x + term::display_width(p.text);
      ASSERT_LE(end, right ? width : help.column_width) << width << ": " << p.text;
      ASSERT_LT(p.row, help.rows) << width;
      for (auto [from, to] : taken[p.row])
        ASSERT_TRUE(end < from || p.x > to) << width << ": " << p.text << " touches another piece";
      taken[p.row].push_back({p.x, end});
      std::uint64_t& rows = right ? rows_right : rows_left;
      rows = std::max(rows, p.row + 1);
      for (std::string& w : words(p.text)) read.push_back(std::move(w));
    }
    EXPECT_EQ(read, written) << width;
    EXPECT_EQ(help.rows, std::max(rows_left, rows_right)) << width;
    if (two) {
      EXPECT_LE(rows_left > rows_right ? rows_left - rows_right : rows_right - rows_left, 6u) << width;
    }
  }
}

// At 80 columns nothing reaches the border and a long line goes on below,
// under its own words; at 160 the help stands in two columns and takes half as many rows.
TEST(Help, DrawnWrappedAndInTwoColumns) {
  core::App app(10);
  app.help_open = true;
  term::Buffer narrow = testing::table_region(app, 80, 60);
  const TableLayout t = table_layout(narrow.area(), true);
  const HelpLayout& at80 = help_layout(t.rows.width);
  ASSERT_GT(at80.rows, help_lines().size());  // some lines go on below
  bool continued = false;
  for (std::uint16_t y = t.rows.y; y < t.rows.y + t.rows.height; ++y) {
    const std::string line = testing::inside(narrow, y);
    EXPECT_LE(term::display_width(line), t.rows.width) << line;
    // A line that goes on starts under the words of the line above it.
    if (line.starts_with(std::string(22, ' ')) && line.size() > 22 && line[22] != ' ') continued = true;
  }
  EXPECT_TRUE(continued);

  const std::size_t wide = table_layout({0, 0, 160, 60}, true).rows.width;
  EXPECT_LE(help_rows(wide), (help_rows(t.rows.width) + 1) / 2 + 6);
  app.help_scroll = 0;
  term::Buffer two = testing::table_region(app, 160, 60);
  const std::string first = testing::inside(two, t.rows.y);
  EXPECT_TRUE(first.starts_with(help_lines()[0].text)) << first;
  EXPECT_GT(first.size(), 80u) << "the second column's first row is drawn beside the first";
}

}  // namespace
}  // namespace tickvane::ui
