#include "feed/feed_loop.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tickvane {

namespace asio = boost::asio;

asio::awaitable<void> feed_loop(AppHandle app, FeedAttempt attempt, MessageSink sink,
                                std::chrono::milliseconds pause) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    set_connected(app, false);
    try {
      // The reason is dropped unseen: `connected` is the only trace of a failure.
      (void)co_await attempt(app, sink);
    } catch (...) {
    }
    set_connected(app, false);
    timer.expires_after(pause);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

void start_feed(asio::io_context& io, AppHandle app, FeedAttempt attempt,
                std::chrono::milliseconds pause, MessageSink sink) {
  asio::co_spawn(asio::make_strand(io),
                 feed_loop(std::move(app), std::move(attempt), std::move(sink), pause),
                 asio::detached);
}

}  // namespace tickvane
