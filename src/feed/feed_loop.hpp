#pragma once
// The one reconnect loop every feed transport runs under.
#include <chrono>
#include <functional>
#include <memory>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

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
// - it calls sink.opened() once the feed is open, and sink.ended() as soon as it
//   knows the connection has ended (the loop says so again in any case);
// - it hands each message text to sink.message(), one at a time, in order of arrival,
//   and calls sink.caught_up() whenever it has handed on all it has received and is
//   about to wait for more;
// - it ends only when the connection fails or ends, returning the reason, which the
//   loop reads only for a wait the server asked for.
// It runs on the loop's executor, which is a strand.
using FeedAttempt = std::function<boost::asio::awaitable<FeedError>(FeedSink&)>;

// How the loop waits between attempts; tests pass one that does not sleep.
using FeedPause = std::function<boost::asio::awaitable<void>(std::chrono::milliseconds)>;

// Waits on a timer of the calling coroutine's executor.
boost::asio::awaitable<void> timer_pause(std::chrono::milliseconds pause);

// Forever: run one attempt, tell the sink the connection ended, pause as `policy` says.
// No exception ends it; it stops only when its executor is stopped or destroyed.
boost::asio::awaitable<void> feed_loop(std::shared_ptr<FeedSink> sink, FeedAttempt attempt,
                                       RetryPolicy policy, FeedPause pause);

// Spawns feed_loop detached on a new strand of `io` and returns at once.
void start_feed(boost::asio::io_context& io, std::shared_ptr<FeedSink> sink, FeedAttempt attempt,
                RetryPolicy policy, FeedPause pause = timer_pause);

}  // namespace tickvane::feed
