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

asio::awaitable<void> feed_loop(std::shared_ptr<FeedSink> sink, FeedAttempt attempt,
                                std::chrono::milliseconds pause) {
  asio::steady_timer timer(co_await asio::this_coro::executor);
  for (;;) {
    try {
      // The reason is dropped unseen: the end of the connection is the only trace of a failure.
      (void)co_await attempt(*sink);
    } catch (...) {
    }
    sink->ended();
    timer.expires_after(pause);
    co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

void start_feed(asio::io_context& io, std::shared_ptr<FeedSink> sink, FeedAttempt attempt,
                std::chrono::milliseconds pause) {
  asio::co_spawn(asio::make_strand(io), feed_loop(std::move(sink), std::move(attempt), pause),
                 asio::detached);
}

}  // namespace tickvane
