#pragma once
// The WebSocket feed task. Beast stays inside ws_client.cpp: it is slow to compile.
#include <string>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include "core/app.hpp"
#include "feed/feed_options.hpp"

namespace tickvane {

// Connects to `url` ("ws" or "wss"), hands every received message to
// apply_ws_message and keeps App::connected current; after any failure or end
// of the connection it waits options.reconnect_pause and starts again. Never
// completes. Must run on a strand (or a single-threaded executor); the text
// behind options.roots_pem must outlive it.
boost::asio::awaitable<void> ws_consumer_loop(std::string url, AppHandle app, FeedOptions options);

// Spawns ws_consumer_loop detached on a new strand of `io` and returns at once.
// The task ends only when `io` is stopped or destroyed. options.roots_pem is
// copied, so the caller's text need not outlive the call.
void start_ws_feed(boost::asio::io_context& io, std::string url, AppHandle app,
                   FeedOptions options = {});

}  // namespace tickvane
