#include "ui/layout.hpp"

#include <gtest/gtest.h>

#include <string>

#include "screen_util.hpp"
#include "ui/frame.hpp"

namespace tickvane::ui {
namespace {

using core::App;
using core::SymbolRow;
using core::make_shared_app;
using term::Rect;

TEST(LayoutTest, SplitsTheScreen) {
  struct Case {
    std::uint16_t width, height;
    Rect summary, box, tab_bar, header, rows, footer;
  };
  const Case cases[] = {
      {120, 40, {0, 0, 120, 6}, {0, 6, 120, 34}, {1, 7, 118, 1}, {1, 9, 118, 1},
       {1, 10, 118, 28}, {1, 38, 118, 1}},
      // From 20 lines up: the six-line header and the spacer under the tab bar.
      {80, 20, {0, 0, 80, 6}, {0, 6, 80, 14}, {1, 7, 78, 1}, {1, 9, 78, 1}, {1, 10, 78, 8},
       {1, 18, 78, 1}},
      // Below 20 lines: the header's first line alone, and no spacer.
      {80, 19, {0, 0, 80, 1}, {0, 1, 80, 18}, {1, 2, 78, 1}, {1, 3, 78, 1}, {1, 4, 78, 13},
       {1, 17, 78, 1}},
      {100, 16, {0, 0, 100, 1}, {0, 1, 100, 15}, {1, 2, 98, 1}, {1, 3, 98, 1},
       {1, 4, 98, 10}, {1, 14, 98, 1}},
      {80, 12, {0, 0, 80, 1}, {0, 1, 80, 11}, {1, 2, 78, 1}, {1, 3, 78, 1}, {1, 4, 78, 6},
       {1, 10, 78, 1}},
      {80, 8, {0, 0, 80, 1}, {0, 1, 80, 7}, {1, 2, 78, 1}, {1, 3, 78, 1}, {1, 4, 78, 2},
       {1, 6, 78, 1}},
      // The column headers alone: no room for a data row.
      {90, 6, {0, 0, 90, 1}, {0, 1, 90, 5}, {1, 2, 88, 1}, {1, 3, 88, 1}, {1, 4, 88, 0},
       {1, 4, 88, 1}},
      // Too small for the strips: the box alone.
      {90, 5, {0, 0, 90, 1}, {0, 1, 90, 4}, {}, {}, {}, {}},
      {90, 1, {0, 0, 90, 1}, {0, 1, 90, 0}, {}, {}, {}, {}},
      {1, 40, {0, 0, 1, 6}, {0, 6, 1, 34}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    const ScreenLayout l = screen_layout({0, 0, c.width, c.height});
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    EXPECT_EQ(l.summary, c.summary) << size;
    EXPECT_EQ(l.compact, c.height < 20) << size;
    EXPECT_EQ(l.table.box, c.box) << size;
    EXPECT_EQ(l.table.tab_bar, c.tab_bar) << size;
    EXPECT_EQ(l.table.header, c.header) << size;
    EXPECT_EQ(l.table.rows, c.rows) << size;
    EXPECT_EQ(l.table.footer, c.footer) << size;
    EXPECT_EQ(rows_per_page({0, 0, c.width, c.height}), c.rows.height) << size;
  }
}

// What a page key moves is what the drawn frame shows: with rows to spare,
// the table shows exactly rows_per_page of them, the last one right above the footer.
TEST(LayoutTest, DrawnRowsAreThePageAtEveryHeight) {
  auto handle = make_shared_app(1000);
  handle->with_lock([](App& app) {
    for (int i = 0; i < 300; ++i) {
      SymbolRow r;
      r.sym = "R" + std::to_string(i);
      r.last = 1;
      r.vol = 1000 - i;
      testing::put(app, std::move(r));
    }
  });
  for (std::uint16_t height = 0; height <= 120; ++height) {
    term::Buffer buf({0, 0, 90, height});
    testing::render_frame(handle, buf, testing::NOW);
    std::size_t drawn = 0;
    for (std::uint16_t y = 0; y < height; ++y)
      drawn += testing::inside(buf, y).starts_with(" R") ? 1 : 0;
    const std::size_t page = rows_per_page(buf.area());
    EXPECT_EQ(drawn, page) << height;
    if (page > 0) {
      EXPECT_TRUE(testing::inside(buf, static_cast<std::uint16_t>(height - 3))
                      .starts_with(" R" + std::to_string(page - 1) + " "))
          << height;
      EXPECT_EQ(testing::inside(buf, static_cast<std::uint16_t>(height - 2)).substr(0, 8), "1-9:tabs")
          << height;
    }
  }
}

}  // namespace
}  // namespace tickvane::ui
