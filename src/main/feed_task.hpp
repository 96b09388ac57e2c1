#pragma once
// Chooses and starts the one feed task.
#include <boost/asio/io_context.hpp>

#include "core/app.hpp"
#include "main/settings.hpp"

namespace tickvane {

enum class FeedKind { WebSocket, Quic };

// Only the exact text "quic" selects QUIC; anything else, "QUIC" included, WebSocket.
FeedKind feed_kind(const Args& args);

// Starts the feed task detached on the run time; nothing ever waits for it.
void start_feed_task(boost::asio::io_context& io, const Args& args, const AppHandle& app);

}  // namespace tickvane
