#include "feed/feed_loop.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

#include <exception>
#include <random>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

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

FeedEnding::FeedEnding(const asio::any_io_executor& ex)
    : ask_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      done_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      ask_(ex),
      never_(ex, asio::steady_timer::time_point::max()) {
  if (ask_fd_ < 0 || done_fd_ < 0) return;
  // The descriptor watched is a copy: ask_fd_ stays open for the asker until we are gone.
  const int watched = ::dup(ask_fd_);
  if (watched >= 0) ask_.assign(watched);
}

FeedEnding::~FeedEnding() {
  for (int fd : {ask_fd_, done_fd_})
    if (fd >= 0) ::close(fd);
}

asio::awaitable<void> FeedEnding::asked() {
  if (!ask_.is_open()) {
    co_await never_.async_wait(asio::as_tuple(asio::use_awaitable));
    co_return;
  }
  co_await ask_.async_wait(asio::posix::stream_descriptor::wait_read,
                           asio::as_tuple(asio::use_awaitable));
}

void FeedEnding::done() {
  const std::uint64_t one = 1;
  if (done_fd_ >= 0) {
    [[maybe_unused]] const auto n = ::write(done_fd_, &one, sizeof one);
  }
}

namespace {

// How the attempt ended; an exception is an end too, in its own words. (An exception must not
// reach the operators below: Asio's || then waits for ever.)
asio::awaitable<Error> attempt_end(const FeedAttempt& attempt, FeedSink& sink) {
  try {
    co_return co_await attempt(sink);
  } catch (const boost::system::system_error& e) {
    co_return classify(e.code(), "the transport failed");
  } catch (const std::exception& e) {
    co_return Error{ErrorKind::protocol, e.what()};
  } catch (...) {
    co_return Error{ErrorKind::protocol, "the transport threw"};
  }
}

}  // namespace

asio::awaitable<void> feed_loop(std::shared_ptr<FeedSink> sink, FeedAttempt attempt,
                                RetryPolicy policy, FeedPause pause,
                                std::shared_ptr<RetryTrigger> retry,
                                std::shared_ptr<FeedEnding> ending) {
  std::mt19937_64 random{std::random_device{}()};
  unsigned streak = 0;  // failures in a row that retrying alone cannot mend
  for (;;) {
    sink->connecting();
    // A person who asks while an attempt runs (the foreground asks only of a feed that is
    // open and quiet) ends it: the next starts at once.
    auto end = co_await (attempt_end(attempt, *sink) || retry->asked() || ending->asked());
    if (end.index() == 2) break;
    if (end.index() == 1) {
      streak = 0;
      sink->ended({ErrorKind::ended, "closed to try again"}, FeedClock::now());
      continue;
    }
    const Error last = std::get<0>(std::move(end));
    streak = needs_backoff(last.kind) ? streak + 1 : 0;
    const std::chrono::milliseconds wait = next_pause(last, streak, policy, random);
    sink->ended(last, FeedClock::now() + wait);
    const auto waited = co_await (pause(wait) || retry->asked() || ending->asked());
    if (waited.index() == 2) break;
    // A person who asks for the next attempt now has acted: the back-off starts over.
    if (waited.index() == 1) streak = 0;
  }
  ending->done();
}

std::shared_ptr<RetryTrigger> start_feed(asio::io_context& io, std::shared_ptr<FeedSink> sink,
                                         FeedAttempt attempt, RetryPolicy policy,
                                         FeedPause pause, std::shared_ptr<FeedEnding> ending) {
  auto strand = asio::make_strand(io);
  auto retry = std::make_shared<RetryTrigger>(strand);
  if (!ending) ending = std::make_shared<FeedEnding>(strand);
  asio::co_spawn(strand,
                 feed_loop(std::move(sink), std::move(attempt), policy, std::move(pause), retry,
                           std::move(ending)),
                 asio::detached);
  return retry;
}

}  // namespace tickvane::feed
