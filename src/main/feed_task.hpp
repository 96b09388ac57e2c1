#pragma once
// Chooses and starts the one feed task, and ties what it reports to the App.
#include <memory>
#include <string>

#include <boost/asio/io_context.hpp>

#include "core/app.hpp"
#include "feed/feed_loop.hpp"
#include "feed/feed_sink.hpp"
#include "main/settings.hpp"

namespace tickvane::program {

enum class FeedKind { WebSocket, Quic };

// Only the exact text "quic" selects QUIC; anything else, "QUIC" included, WebSocket.
FeedKind feed_kind(const Args& args);

// Where the feed connects, as the screen shows it while the feed is not open: the
// transport and the host and port ("ws scanner.example.com:443", "quic [::1]:4433"),
// never the path or query, which may hold the key.
std::string endpoint_words(const Args& args);

// The most messages the App's sink gathers before it applies them without
// waiting for the transport to catch up.
constexpr std::size_t FEED_BATCH_LIMIT = 64;

// The App's side of a feed: an open feed sets `connected`, an ended one clears it, each
// report goes into the App's connection state, and each message text is decoded at once
// and applied with the others received with it, under one hold of the lock, when the
// transport catches up (or the feed ends).
std::shared_ptr<feed::FeedSink> app_feed_sink(core::AppHandle app);

// What the program holds of its feed task: the trigger that cuts its pause short, and the
// ending a signal that ends the process tells first.
struct FeedTask {
  std::shared_ptr<feed::RetryTrigger> retry;
  std::shared_ptr<feed::FeedEnding> ending;
};

// Starts the feed task detached on the run time; nothing ever waits for it.
FeedTask start_feed_task(boost::asio::io_context& io, const Args& args,
                         const core::AppHandle& app);

}  // namespace tickvane::program
