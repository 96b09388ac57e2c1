#include "feed/feed_loop.hpp"

#include <random>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tickvane::feed {

namespace asio = boost::asio;
using namespace asio::experimental::awaitable_operators;

asio::awaitable<void> timer_pause(std::chrono::milliseconds pause) {
  asio::steady_timer timer(co_await asio::this_coro::executor, pause);
  co_await timer.async_wait(asio::as_tuple(asio::use_awaitable));
}

RetryTrigger::RetryTrigger(asio::any_io_executor strand)
    : timer_(std::move(strand), asio::steady_timer::time_point::max()) {}

void RetryTrigger::retry_now() {
  // The timer is the strand's: it is touched there only.
  asio::post(timer_.get_executor(), [self = shared_from_this()] { self->timer_.cancel(); });
}

asio::awaitable<void> RetryTrigger::asked() {
  timer_.expires_at(asio::steady_timer::time_point::max());
  co_await timer_.async_wait(asio::as_tuple(asio::use_awaitable));
}

asio::awaitable<void> feed_loop(std::shared_ptr<FeedSink> sink, FeedAttempt attempt,
                                RetryPolicy policy, FeedPause pause,
                                std::shared_ptr<RetryTrigger> retry) {
  std::mt19937_64 random{std::random_device{}()};
  unsigned streak = 0;  // failures in a row that retrying alone cannot mend
  for (;;) {
    FeedError last{Failure::protocol, "the transport threw"};
    sink->connecting();
    try {
      last = co_await attempt(*sink);
    } catch (...) {
    }
    streak = needs_backoff(last.kind) ? streak + 1 : 0;
    const std::chrono::milliseconds wait = next_pause(last, streak, policy, random);
    sink->ended(last, FeedClock::now() + wait);
    // A person who asks for the next attempt now has acted: the back-off starts over.
    if ((co_await (pause(wait) || retry->asked())).index() == 1) streak = 0;
  }
}

std::shared_ptr<RetryTrigger> start_feed(asio::io_context& io, std::shared_ptr<FeedSink> sink,
                                         FeedAttempt attempt, RetryPolicy policy,
                                         FeedPause pause) {
  auto strand = asio::make_strand(io);
  auto retry = std::make_shared<RetryTrigger>(strand);
  asio::co_spawn(strand,
                 feed_loop(std::move(sink), std::move(attempt), policy, std::move(pause), retry),
                 asio::detached);
  return retry;
}

}  // namespace tickvane::feed
