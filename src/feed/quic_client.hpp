#pragma once
// The QUIC feed task: authenticate once per connection, then one framed message per
// server-opened stream, reconnecting after every failure, forever.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>
#include <functional>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "base/error.hpp"
#include "feed/feed_options.hpp"

namespace tickvane {

// Where each received message text goes; the program passes apply_ws_message.
using MessageSink = std::function<void(const AppHandle&, std::string_view)>;

// Starts the feed task on its own strand of `io`; nothing waits for it.
void start_quic_feed(boost::asio::io_context& io, std::string quic_url, std::string api_key,
                     AppHandle app, FeedOptions options = {});

// The task body; never returns. Run it on a strand.
boost::asio::awaitable<void> quic_consumer_loop(AppHandle app, std::string quic_url,
                                                std::string api_key, FeedOptions options,
                                                MessageSink sink);

// One connection attempt; ends only with the error that ended it.
boost::asio::awaitable<Error> quic_connect_and_consume(const AppHandle& app,
                                                       const std::string& quic_url,
                                                       const std::string& api_key,
                                                       const FeedOptions& options,
                                                       const MessageSink& sink);

}  // namespace tickvane
