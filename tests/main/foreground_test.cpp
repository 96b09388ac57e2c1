#include "main/foreground.hpp"

#include <gtest/gtest.h>

#include "main/feed_task.hpp"

namespace tickvane {
namespace {

TEST(PageSize, FromTerminalHeight) {
  struct Case { std::uint16_t rows; std::size_t page; };
  for (Case c : {Case{0, 0}, Case{4, 0}, Case{10, 0}, Case{11, 0}, Case{12, 1}, Case{40, 29},
                 Case{65535, 65524}})
    EXPECT_EQ(page_size_for(Result<std::uint16_t>(c.rows)), c.page) << c.rows;
  EXPECT_EQ(page_size_for(Result<std::uint16_t>(Error("no size"))), 20u);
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
}  // namespace tickvane
