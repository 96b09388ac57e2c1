/*
 * Keeps a feed connected by running one attempt after another on a strand of its own. After each
 * attempt the loop tells the sink that the connection ended, then pauses for the time next_pause
 * derives from the returned error.
 */
#include "feed/feed_loop.hpp"

#include <random>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tickvane::feed {

namespace asio = boost::asio;

asio::awaitable<void> timer_pause(std::chrono::milliseconds pause) {
  asio::steady_timer timer(co_await asio::this_coro::executor, pause);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> feed_loop(std::shared_ptr<FeedSink> sink, FeedAttempt attempt,
                                RetryPolicy policy, FeedPause pause) {
  std::mt19937_64 random{std::random_device{}()};
  for (;;) {
    // Stands when the attempt throws: it carries no retry_after, so no server wait is assumed.
    FeedError last{Failure::protocol, "the transport threw"};
    try {
      // Only a wait the server asked for is read; the screen shows the connection state alone.
      last = co_await attempt(*sink);
    } catch (...) {
    }
    sink->ended();
    // Placed after the try block because co_await is not allowed inside a handler.
    co_await pause(next_pause(last, policy, random));
  }
}

void start_feed(asio::io_context& io, std::shared_ptr<FeedSink> sink, FeedAttempt attempt,
                RetryPolicy policy, FeedPause pause) {
  asio::co_spawn(asio::make_strand(io),
                 feed_loop(std::move(sink), std::move(attempt), policy, std::move(pause)),
                 asio::detached);
}

}  // namespace tickvane::feed
