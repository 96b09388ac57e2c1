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
      {80, 15, {0, 0, 80, 6}, {0, 6, 80, 9}, {1, 7, 78, 1}, {1, 9, 78, 1}, {1, 10, 78, 3},
       {1, 13, 78, 1}},
      // The column headers alone: no room for a data row.
      {90, 12, {0, 0, 90, 6}, {0, 6, 90, 6}, {1, 7, 88, 1}, {1, 9, 88, 1}, {1, 10, 88, 0},
       {1, 10, 88, 1}},
      // Too small for the strips: the box alone.
      {90, 11, {0, 0, 90, 6}, {0, 6, 90, 5}, {}, {}, {}, {}},
      {90, 4, {0, 0, 90, 4}, {0, 4, 90, 0}, {}, {}, {}, {}},
      {1, 40, {0, 0, 1, 6}, {0, 6, 1, 34}, {}, {}, {}, {}},
  };
  for (const Case& c : cases) {
    const ScreenLayout l = screen_layout({0, 0, c.width, c.height});
    const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
    EXPECT_EQ(l.summary, c.summary) << size;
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
    render_frame(handle, buf);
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
