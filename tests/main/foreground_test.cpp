#include "main/foreground.hpp"

#include <gtest/gtest.h>

#include "main/feed_task.hpp"
#include "ui/help_lines.hpp"

namespace tickvane::program {
namespace {

// A page is the number of data rows the table shows: the terminal less the
// six-line header, the table box's borders, tab bar, spacer, column headers and
// footer; below 20 lines, less the one-line header, the borders, tab bar,
// column headers and footer.
TEST(PageSize, IsTheDataRowsShown) {
  struct Case { std::uint16_t width, height; std::size_t page; };
  for (Case c : {Case{120, 0, 0}, Case{120, 4, 0}, Case{120, 6, 0}, Case{120, 7, 1},
                 Case{80, 8, 2}, Case{120, 12, 6}, Case{80, 15, 9}, Case{80, 19, 13},
                 Case{80, 20, 8}, Case{100, 25, 13}, Case{120, 40, 28}, Case{1, 40, 0},
                 Case{120, 65535, 65523}})
    EXPECT_EQ(page_for(Result<term::Rect>(term::Rect{0, 0, c.width, c.height})).rows, c.page)
        << c.width << "x" << c.height;
  EXPECT_EQ(page_for(Result<term::Rect>(Error("no size"))).rows, 20u);
}

// The help scrolls as far as it takes rows at the table's width: more where
// its lines wrap, fewer where it stands in two columns.
TEST(PageSize, CarriesTheHelpRowsAtTheTableWidth) {
  const auto help_at = [](std::uint16_t width) {
    return page_for(Result<term::Rect>(term::Rect{0, 0, width, 40})).help_lines;
  };
  EXPECT_EQ(help_at(120), ui::help_lines().size());
  EXPECT_GT(help_at(60), help_at(120));
  EXPECT_LT(help_at(200), help_at(120));
  EXPECT_EQ(page_for(Result<term::Rect>(Error("no size"))).help_lines, help_at(80));
}

TEST(FeedKind, OnlyExactQuicSelectsQuic) {
  struct Case { const char* protocol; FeedKind want; };
  for (Case c : {Case{"quic", FeedKind::Quic}, Case{"QUIC", FeedKind::WebSocket},
                 Case{"quic ", FeedKind::WebSocket}, Case{"ws", FeedKind::WebSocket},
                 Case{"", FeedKind::WebSocket}, Case{"wss", FeedKind::WebSocket}}) {
    Args args;
    args.protocol = c.protocol;
    EXPECT_EQ(feed_kind(args), c.want) << c.protocol;
  }
}

}  // namespace
}  // namespace tickvane::program
