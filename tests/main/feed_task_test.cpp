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

// The row starts at volume 10, which the updates further down never use, so a volume read back
// tells which message was applied last.
const char* const SNAPSHOT =
    R"({"type":"snapshot","symbols":[{"sym":"ABC","last":1.5,"vol":10,"hod":1.6,"hodc":1,)"
    R"("dvol":15.0,"tc":2,"vpm":3}]})";

bool connected(const AppHandle& app) {
  return app->read([](const App& a) { return a.connected(); });
}
bool has(const AppHandle& app, const char* sym) {
  return app->read([sym](const App& a) { return a.symbol_map.contains(sym); });
}

// Returns a copy, so a test can look at several fields of one state after the read is over.
core::Connection connection(const AppHandle& app) {
  return app->read([](const App& a) { return a.connection; });
}

// The transport the program uses and where, never the path or the key in the query.
TEST(FeedTask, TheEndpointNamesTheTransportHostAndPort) {
  // A protocol that isn't known, such as "qiuc", falls back to the WebSocket URL even when a QUIC
  // one is given; "quic" ignores the WebSocket URL. A port left out is filled in from the scheme,
  // 443 for wss and 80 for ws.
  struct Case {
    std::string protocol, url, quic_url, words;
  } cases[] = {
      {"", "wss://scanner.example.com/api/ws/scanner?api_key=secret", "", "wss scanner.example.com:443"},
      {"websocket", "ws://127.0.0.1:8080/x", "", "ws 127.0.0.1:8080"},
      {"qiuc", "ws://feed.example.com/x", "quic://q.example.com:4433", "ws feed.example.com:80"},
      {"", "ws://[::1]:9000/", "", "ws [::1]:9000"},
      {"quic", "ws://ignored/", "quic://q.example.com:4433", "quic q.example.com:4433"},
      {"quic", "", "quic://[::1]:4433", "quic [::1]:4433"},
  };
  for (const Case& c : cases) {
    Args args;
    args.protocol = c.protocol;
    args.url = c.url;
    args.quic_url = c.quic_url;
    EXPECT_EQ(endpoint_words(args), c.words) << c.url << " " << c.quic_url;
  }
}

TEST(AppFeedSink, OpenSetsTheFlagMessagesAreAppliedAndAnEndClearsTheFlag) {
  using namespace std::chrono_literals;
  auto app = make_shared_app(0);
  auto sink = app_feed_sink(app);
  EXPECT_EQ(connection(app).phase, core::FeedPhase::connecting) << "the task starts connecting";
  const auto before_open = core::FeedClock::now();
  sink->opened();
  EXPECT_TRUE(connected(app));
  EXPECT_EQ(connection(app).phase, core::FeedPhase::open);
  const auto opened_at = connection(app).last_data;
  EXPECT_GE(opened_at, before_open) << "the age of the data counts from the open";

  // Lets the clock move on, so that a ping which wrongly renewed the time of the last data would
  // show as a difference and not fall on the same tick.
  std::this_thread::sleep_for(2ms);
  sink->message(R"({"type":"ping"})");
  sink->caught_up();
  EXPECT_EQ(connection(app).last_data, opened_at) << "a ping is not data";
  const auto before_data = core::FeedClock::now();
  sink->message(SNAPSHOT);
  sink->caught_up();
  EXPECT_TRUE(has(app, "ABC"));
  EXPECT_GE(connection(app).last_data, before_data) << "when the data came";

  // Only a value to find again in the connection; nothing here waits for it.
  const auto next = core::FeedClock::now() + 5s;
  sink->ended(Error{ErrorKind::key_refused, "HTTP 401"}, std::nullopt);
  EXPECT_FALSE(connected(app));
  EXPECT_EQ(connection(app).phase, core::FeedPhase::waiting);
  EXPECT_FALSE(connection(app).next_attempt) << "a transport's early word has no time";
  // A second end without an open in between is allowed: it keeps the waiting phase and fills in
  // the time of the next attempt.
  sink->ended(Error{ErrorKind::key_refused, "HTTP 401"}, next);
  EXPECT_FALSE(connected(app));
  const core::Connection waiting = connection(app);
  EXPECT_EQ(waiting.reason, ErrorKind::key_refused);
  EXPECT_EQ(waiting.detail, "HTTP 401");
  EXPECT_EQ(waiting.next_attempt, next);
  EXPECT_TRUE(has(app, "ABC")) << "rows stay after the end";

  sink->connecting();
  EXPECT_FALSE(connected(app));
  EXPECT_EQ(connection(app).phase, core::FeedPhase::connecting);
  EXPECT_FALSE(connection(app).next_attempt);
}

std::string update(int volume) {
  return R"({"type":"update","symbols":[{"sym":"ABC","last":1.5,"vol":)" + std::to_string(volume) +
         R"(,"hod":1.6,"hodc":1,"dvol":15.0,"tc":2,"vpm":3}]})";
}
// Gives 0 when there is no row for ABC, which no message here sends as a volume.
std::uint64_t volume(const AppHandle& app) {
  return app->read([](const App& a) {
    const core::SymbolRow* row = a.symbol_map.find("ABC");
    return row ? row->vol : 0;
  });
}

TEST(AppFeedSink, MessagesReceivedTogetherAreAppliedInOrderUnderOneHold) {
  auto app = make_shared_app(0);
  auto sink = app_feed_sink(app);
  // The count is compared with this starting value, so changes made while the app was set up don't
  // matter.
  const auto changes = app->changes();
  sink->message(SNAPSHOT);
  sink->message(update(11));
  sink->message(R"({"type":"ping"})");
  // Text that can't be parsed is passed over without losing the rest of the batch: the update to
  // 12 behind it must still arrive.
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
  // No caught_up comes before this, so volume 13 can only have been applied by the end itself.
  sink->ended(Error{ErrorKind::ended, ""}, std::nullopt);
  EXPECT_EQ(volume(app), 13u);
  // The end above left nothing gathered, so the last message of this loop is the one that fills
  // the batch. It must be applied along with the others, with no caught_up: with a limit of 4,
  // say, the volumes would run from 100 to 103 and 103 must show.
  for (std::size_t i = 0; i < FEED_BATCH_LIMIT; ++i) sink->message(update(100 + static_cast<int>(i)));
  EXPECT_EQ(volume(app), 100 + FEED_BATCH_LIMIT - 1);
}

TEST(FeedTask, TheProgramsFeedReachesTheApp) {
  PeerProcess peer({});
  ASSERT_GT(peer.port(), 0);
  boost::asio::io_context io;
  // Keeps run() from returning should the feed have no work pending for a moment.
  auto guard = boost::asio::make_work_guard(io);
  auto app = make_shared_app(0);
  Args args;
  args.protocol = "ws";
  args.url = "ws://127.0.0.1:" + std::to_string(peer.port()) + "/api/ws/scanner";
  args.api_key = "k";
  start_feed_task(io, args, app);
  // The feed's handlers run on this thread while the test thread looks at the app through read, so
  // each result is polled for and not expected at once.
  std::thread runner([&] { io.run(); });
  EXPECT_TRUE(eventually([&] { return connected(app); }));
  // Sent only after the open was seen, so there is a connection to carry it.
  peer.run({{"op", "send_text"}, {"data", SNAPSHOT}});
  EXPECT_TRUE(eventually([&] { return has(app, "ABC"); }));
  peer.run({{"op", "drop"}});
  EXPECT_TRUE(eventually([&] { return !connected(app); }));
  // stop() makes run() return in spite of the guard and of anything the feed still has pending.
  // The join must follow before the app and the io context leave scope, and because destroying a
  // joinable std::thread ends the program.
  io.stop();
  runner.join();
}

}  // namespace
}  // namespace tickvane::program
