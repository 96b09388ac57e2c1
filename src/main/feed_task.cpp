#include "main/feed_task.hpp"

#include "core/ws_message.hpp"
#include "feed/feed_loop.hpp"
#include "feed/quic_client.hpp"
#include "feed/ws_client.hpp"
#include "feed/ws_url.hpp"

namespace tickvane::program {

namespace {

using core::AppHandle;
using core::MessageDecoder;
using core::set_connected;
using feed::FeedAttempt;
using feed::FeedOptions;
using feed::FeedSink;
using feed::compose_feed_url;
using feed::quic_attempt;
using feed::start_feed;
using feed::ws_attempt;

// Messages are decoded as they come, without the lock, and applied together
// under one hold of it once the transport has no more of them in hand: a
// burst costs the lock, the change hook and the frame wake-up once.
class AppFeedSink final : public FeedSink {
 public:
  explicit AppFeedSink(AppHandle app) : app_(std::move(app)) {}
  void opened() override { set_connected(app_, true); }
  void message(std::string_view text) override {
    auto message = decoder_.decode(text);
    if (!message || std::holds_alternative<core::Ping>(*message)) return;
    batch_.push_back(std::move(*message));
    // However fast they come, the screen is not held back for long.
    if (batch_.size() >= FEED_BATCH_LIMIT) caught_up();
  }
  void caught_up() override { decoder_.apply_batch(app_, batch_); }
  void ended() override {
    caught_up();
    set_connected(app_, false);
  }

 private:
  AppHandle app_;
  // Lives with the feed: the parser's grown buffers stay one, whichever worker ran a message.
  MessageDecoder decoder_;
  std::vector<core::WsMessage> batch_;
};

}  // namespace

FeedKind feed_kind(const Args& args) {
  return args.protocol == "quic" ? FeedKind::Quic : FeedKind::WebSocket;
}

std::shared_ptr<FeedSink> app_feed_sink(AppHandle app) {
  return std::make_shared<AppFeedSink>(std::move(app));
}

void start_feed_task(boost::asio::io_context& io, const Args& args, const AppHandle& app) {
  const FeedOptions options;
  FeedAttempt attempt =
      feed_kind(args) == FeedKind::Quic
          ? quic_attempt(args.quic_url, args.api_key.value_or(""), options)
          : ws_attempt(compose_feed_url(args.url, args.api_key), options);
  start_feed(io, app_feed_sink(app), std::move(attempt), options.retry);
}

}  // namespace tickvane::program
