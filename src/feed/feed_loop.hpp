#pragma once
// The one reconnect loop every feed transport runs under.
#include <chrono>
#include <functional>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include "base/error.hpp"
#include "core/app.hpp"
#include "core/ws_message.hpp"

namespace tickvane {

// Where each received message text goes; the program passes apply_ws_message.
using MessageSink = std::function<void(const AppHandle&, std::string_view)>;

// One connection attempt of one transport. The contract every transport keeps:
// - every wait before the feed is open is bounded (connect, TLS, handshake,
//   authentication), and so is the close of a connection that has ended;
// - a peer that vanishes is noticed by the transport itself within about 20 s
//   (TCP keepalive, QUIC keep-alive and idle time-out), while a quiet peer that
//   is alive is kept for as long as it likes;
// - it sets `connected` true once the feed is open, and false as soon as it
//   knows the connection has ended (the loop clears it again in any case);
// - it hands each message text to `sink`, one at a time, in order of arrival;
// - it ends only when the connection fails or ends, returning or throwing the
//   reason, which the loop drops unseen.
// It runs on the loop's executor, which is a strand.
using FeedAttempt = std::function<boost::asio::awaitable<Error>(const AppHandle&, const MessageSink&)>;

// Forever: clear `connected`, run one attempt, clear `connected`, pause. No
// exception ends it; it stops only when its executor is stopped or destroyed.
boost::asio::awaitable<void> feed_loop(AppHandle app, FeedAttempt attempt, MessageSink sink,
                                       std::chrono::milliseconds pause);

// Spawns feed_loop detached on a new strand of `io` and returns at once.
void start_feed(boost::asio::io_context& io, AppHandle app, FeedAttempt attempt,
                std::chrono::milliseconds pause, MessageSink sink = apply_ws_message);

}  // namespace tickvane
