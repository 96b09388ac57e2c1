#pragma once
// The one reconnect loop every feed transport runs under.
#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "feed/feed_error.hpp"
#include "feed/feed_sink.hpp"
#include "feed/retry.hpp"

namespace tickvane::feed {

// One connection attempt of one transport. The contract every transport keeps:
// - every wait before the feed is open is bounded (connect, TLS, handshake,
//   authentication), and so is the close of a connection that has ended;
// - a peer that vanishes is noticed by the transport itself within about 20 s
//   (TCP keepalive, QUIC keep-alive and idle time-out), while a quiet peer that
//   is alive is kept for as long as it likes;
// - it calls sink.opened() once the feed is open, and may call sink.ended() as soon as it
//   knows the connection has ended (the loop says so again, with the next attempt's time);
// - it hands each message text to sink.message(), one at a time, in order of arrival,
//   and calls sink.caught_up() whenever it has handed on all it has received and is
//   about to wait for more;
// - it ends only when the connection fails or ends, returning the reason, which the loop
//   hands to the sink and picks its pause by.
// It runs on the loop's executor, which is a strand.
using FeedAttempt = std::function<boost::asio::awaitable<Error>(FeedSink&)>;

// How the loop waits between attempts; tests pass one that does not sleep.
using FeedPause = std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)>;

// Waits on a timer of the calling coroutine's executor.
boost::asio::awaitable<void> timer_pause(std::chrono::milliseconds pause);

// Lets a person cut the loop's pause short, from any thread.
class RetryTrigger : public std::enable_shared_from_this<RetryTrigger> {
 public:
  explicit RetryTrigger(boost::asio::any_io_executor strand);
  // Ends the pause under way, if any, and with it any back-off; or ends the attempt under
  // way (a feed that is open, but has gone quiet), and the next starts at once.
  void retry_now();
  // On the loop's strand: completes when retry_now is called.
  boost::asio::awaitable<void> asked();

 private:
  boost::asio::steady_timer timer_;
};

// Lets the process end the feed as its own way out does (a QUIC connection says goodbye to
// its server) from a signal handler: the handler writes an eventfd's 1 to ask_fd() and
// waits for done_fd() to turn readable. Without descriptors (none could be made) it is
// never asked.
class FeedEnding {
 public:
  explicit FeedEnding(const boost::asio::any_io_executor& ex);
  ~FeedEnding();
  FeedEnding(const FeedEnding&) = delete;
  FeedEnding& operator=(const FeedEnding&) = delete;

  int ask_fd() const { return ask_fd_; }
  int done_fd() const { return done_fd_; }
  // Completes when asked. On the loop's strand.
  boost::asio::awaitable<void> asked();
  // Tells the one who asked that the feed has ended.
  void done();

 private:
  int ask_fd_;
  int done_fd_;
  boost::asio::posix::stream_descriptor ask_;
  boost::asio::steady_timer never_;
};

// Forever: tell the sink an attempt begins, run it, tell the sink how it ended and when
// the next one starts, pause as `policy` says or until `retry` is pulled; until `ending` is
// asked, when the attempt under way is cancelled (which closes what it holds open) and the
// loop says it is done. Pulled during an attempt, `retry` ends it and the next begins at once.
// No exception ends it; it stops otherwise only when its executor is stopped or destroyed.
boost::asio::awaitable<void> feed_loop(std::shared_ptr<FeedSink> sink, FeedAttempt attempt,
                                       RetryPolicy policy, FeedPause pause,
                                       std::shared_ptr<RetryTrigger> retry,
                                       std::shared_ptr<FeedEnding> ending);

// Spawns feed_loop detached on a new strand of `io` and returns at once, with the trigger
// that cuts its pauses short. Without `ending`, one that is never asked.
std::shared_ptr<RetryTrigger> start_feed(boost::asio::io_context& io,
                                         std::shared_ptr<FeedSink> sink, FeedAttempt attempt,
                                         RetryPolicy policy, FeedPause pause = timer_pause,
                                         std::shared_ptr<FeedEnding> ending = nullptr);

}  // namespace tickvane::feed
