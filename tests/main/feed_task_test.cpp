// The App's side of the feed: what the transports report, as the screen sees it.
#include "main/feed_task.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <boost/asio/executor_work_guard.hpp>

#include "../feed/ws_peer_process.hpp"

namespace tickvane::program {
namespace {

using core::App;
using core::AppHandle;
using core::make_shared_app;
using feed::testing::eventually;
using feed::testing::PeerProcess;

const char* const SNAPSHOT =
    R"({"type":"snapshot","symbols":[{"sym":"ABC","last":1.5,"vol":10,"hod":1.6,"hodc":1,)"
    R"("dvol":15.0,"tc":2,"vpm":3}]})";

bool connected(const AppHandle& app) {
  return app->with_lock([](App& a) { return a.connected; });
}
bool has(const AppHandle& app, const char* sym) {
  return app->with_lock([sym](App& a) { return a.symbol_map.contains(sym); });
}

TEST(AppFeedSink, OpenSetsTheFlagMessagesAreAppliedAndAnEndClearsTheFlag) {
  auto app = make_shared_app(0);
  auto sink = app_feed_sink(app);
  sink->opened();
  EXPECT_TRUE(connected(app));
  sink->message(SNAPSHOT);
  sink->caught_up();
  EXPECT_TRUE(has(app, "ABC"));
  sink->ended();
  EXPECT_FALSE(connected(app));
  sink->ended();  // a second end changes nothing
  EXPECT_FALSE(connected(app));
  EXPECT_TRUE(has(app, "ABC")) << "rows stay after the end";
}

std::string update(int volume) {
  return R"({"type":"update","symbols":[{"sym":"ABC","last":1.5,"vol":)" + std::to_string(volume) +
         R"(,"hod":1.6,"hodc":1,"dvol":15.0,"tc":2,"vpm":3}]})";
}
std::uint64_t volume(const AppHandle& app) {
  return app->with_lock([](App& a) {
    const core::SymbolRow* row = a.symbol_map.find("ABC");
    return row ? row->vol : 0;
  });
}

TEST(AppFeedSink, MessagesReceivedTogetherAreAppliedInOrderUnderOneHold) {
  auto app = make_shared_app(0);
  auto sink = app_feed_sink(app);
  const auto changes = app->changes();
  sink->message(SNAPSHOT);
  sink->message(update(11));
  sink->message(R"({"type":"ping"})");
  sink->message("not a message");
  sink->message(update(12));
  EXPECT_FALSE(has(app, "ABC")) << "the transport has more in hand";
  sink->caught_up();
  EXPECT_EQ(volume(app), 12u);
  EXPECT_EQ(app->changes(), changes + 1) << "one hold of the lock, one change";
  sink->caught_up();  // nothing gathered: nothing to do
  EXPECT_EQ(app->changes(), changes + 1);

  // An end applies what is gathered; so does a full batch, however fast messages come.
  sink->message(update(13));
  sink->ended();
  EXPECT_EQ(volume(app), 13u);
  for (std::size_t i = 0; i < FEED_BATCH_LIMIT; ++i) sink->message(update(100 + static_cast<int>(i)));
  EXPECT_EQ(volume(app), 100 + FEED_BATCH_LIMIT - 1);
}

TEST(FeedTask, TheProgramsFeedReachesTheApp) {
  PeerProcess peer({});
  ASSERT_GT(peer.port(), 0);
  boost::asio::io_context io;
  auto guard = boost::asio::make_work_guard(io);
  auto app = make_shared_app(0);
  Args args;
  args.protocol = "ws";
  args.url = "ws://127.0.0.1:" + std::to_string(peer.port()) + "/api/ws/scanner";
  args.api_key = "k";
  start_feed_task(io, args, app);
  std::thread runner([&] { io.run(); });
  EXPECT_TRUE(eventually([&] { return connected(app); }));
  peer.run({{"op", "send_text"}, {"data", SNAPSHOT}});
  EXPECT_TRUE(eventually([&] { return has(app, "ABC"); }));
  peer.run({{"op", "drop"}});
  EXPECT_TRUE(eventually([&] { return !connected(app); }));
  io.stop();
  runner.join();
}

}  // namespace
}  // namespace tickvane::program
