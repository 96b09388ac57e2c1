#pragma once
// The QUIC feed transport: authenticate once per connection, then one framed message per
// server-opened stream.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <string>

#include "base/error.hpp"
#include "feed/connect.hpp"
#include "feed/feed_loop.hpp"
#include "feed/feed_options.hpp"

namespace tickvane::feed {

// One connection attempt, as FeedAttempt describes; ends only with the error that ended it.
// Everything up to the open feed (name lookup, handshake, confirmation, authentication)
// shares options.handshake_timeout; the name's addresses are raced (connect.hpp), each
// under options.connect_timeout for its handshake and as much again for the login, and
// `order` (kept by the caller from one attempt to the next) says where the race starts;
// keep-alive PINGs under a short idle time-out notice a vanished server, and so does
// coming back from a sleep longer than that time-out; a message stream that stalls the
// feed ends the connection (options.stall_timeout).
boost::asio::awaitable<Error> quic_connect_and_consume(FeedSink& sink,
                                                           const std::string& quic_url,
                                                           const std::string& api_key,
                                                           const FeedOptions& options,
                                                           AddressOrder& order);

// quic_connect_and_consume as a FeedAttempt; options.roots_pem is copied.
FeedAttempt quic_attempt(std::string quic_url, std::string api_key, FeedOptions options);

// The QUIC feed task: feed_loop over quic_attempt on a new strand of `io`.
void start_quic_feed(boost::asio::io_context& io, std::string quic_url, std::string api_key,
                     std::shared_ptr<FeedSink> sink, FeedOptions options = {});

}  // namespace tickvane::feed
