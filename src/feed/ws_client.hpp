#pragma once
// The WebSocket feed transport. Beast stays out of this header: it is slow to compile.
#include <cstdint>
#include <string>

#include <boost/asio/io_context.hpp>

#include "feed/feed_loop.hpp"
#include "feed/feed_options.hpp"

namespace tickvane::feed {

// A message in one frame is held once, where it was read; one in pieces, twice for a moment.
// A larger one fails the connection, and the feed reconnects.
inline constexpr std::uint64_t WS_MESSAGE_LIMIT = MAX_MESSAGE_BYTES;

// One attempt against `url` ("ws" or "wss"), as FeedAttempt describes: the resolved
// addresses are raced (connect.hpp), each under options.connect_timeout; everything up to
// the open feed under options.handshake_timeout; TCP keepalive notices a vanished server;
// an ended connection is let go of within options.close_timeout. options.roots_pem is copied.
FeedAttempt ws_attempt(std::string url, FeedOptions options);

// The WebSocket feed task: feed_loop over ws_attempt on a new strand of `io`, with the
// trigger that tries again at once. It ends only when `io` is stopped or destroyed.
std::shared_ptr<RetryTrigger> start_ws_feed(boost::asio::io_context& io, std::string url,
                                            std::shared_ptr<FeedSink> sink,
                                            FeedOptions options = {});

}  // namespace tickvane::feed
