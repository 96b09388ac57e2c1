#include "main/feed_task.hpp"

#include <malloc.h>

#include "core/ws_message.hpp"
#include "feed/feed_loop.hpp"
#include "feed/quic_client.hpp"
#include "feed/quic_url.hpp"
#include "feed/ws_client.hpp"
#include "feed/ws_url.hpp"

namespace tickvane::program {

namespace {

using core::AppHandle;
using core::App;
using core::MessageDecoder;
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
  void connecting() override {
    app_->with_lock([](App& a) { a.connection.connecting(); });
  }
  void opened() override {
    const auto now = feed::FeedClock::now();
    app_->with_lock([now](App& a) { a.connection.opened(now); });
  }
  void message(std::string_view text) override {
    large_ = large_ || text.size() >= core::LARGE_MESSAGE;
    auto message = decoder_.decode(text);
    if (!message || std::holds_alternative<core::Ping>(*message)) return;
    batch_.push_back(std::move(*message));
    received_ = feed::FeedClock::now();
    // However fast they come, the screen is not held back for long.
    if (batch_.size() >= FEED_BATCH_LIMIT) caught_up();
  }
  void caught_up() override {
    decoder_.apply_batch(app_, batch_, received_);
    // A whole market's text, parse and rows were freed just now, in the middle of the
    // heap: the allocator is asked to give those pages back, or they stay resident.
    if (large_) static_cast<void>(::malloc_trim(0));
    large_ = false;
  }
  void ended(const Error& why,
             std::optional<feed::FeedClock::time_point> next_attempt) override {
    caught_up();
    app_->with_lock([&](App& a) { a.connection.ended(why, next_attempt); });
  }

 private:
  AppHandle app_;
  // Lives with the feed: the parser's grown buffers stay one, whichever worker ran a message.
  MessageDecoder decoder_;
  std::vector<core::WsMessage> batch_;
  feed::FeedClock::time_point received_{};  // when the batch's last message came
  bool large_ = false;  // the batch holds a message of LARGE_MESSAGE bytes or more
};

std::string authority(const std::string& host, const std::string& port) {
  const bool v6 = host.find(':') != std::string::npos;
  return (v6 ? "[" + host + "]" : host) + ":" + port;
}

}  // namespace

std::string endpoint_words(const Args& args) {
  if (feed_kind(args) == FeedKind::Quic) {
    const auto quic = feed::parse_quic_url(args.quic_url);
    return quic ? "quic " + authority(quic->host, std::to_string(quic->port)) : "quic";
  }
  const auto ws = feed::parse_ws_url(args.url);
  if (!ws) return "ws";
  return std::string(ws->secure ? "wss " : "ws ") + authority(ws->host, ws->port);
}

FeedKind feed_kind(const Args& args) {
  return args.protocol == "quic" ? FeedKind::Quic : FeedKind::WebSocket;
}

std::shared_ptr<FeedSink> app_feed_sink(AppHandle app) {
  return std::make_shared<AppFeedSink>(std::move(app));
}

FeedTask start_feed_task(boost::asio::io_context& io, const Args& args, const AppHandle& app) {
  FeedOptions options;
  // The attempt keeps its own copy of the roots.
  const std::string roots = args.extra_roots_pem.empty()
                                ? std::string(options.roots_pem)
                                : std::string(options.roots_pem) + "\n" + args.extra_roots_pem;
  options.roots_pem = roots;
  FeedAttempt attempt =
      feed_kind(args) == FeedKind::Quic
          ? quic_attempt(args.quic_url, args.api_key.value_or(""), options)
          : ws_attempt(compose_feed_url(args.url, args.api_key), options);
  app->with_lock([&](App& a) { a.connection.endpoint = endpoint_words(args); });
  app->with_lock([&](App& a) { a.connection.key_given = args.api_key.has_value(); });
  auto ending = std::make_shared<feed::FeedEnding>(io.get_executor());
  auto retry = start_feed(io, app_feed_sink(app), std::move(attempt), options.retry,
                          feed::timer_pause, ending);
  return {std::move(retry), std::move(ending)};
}

}  // namespace tickvane::program
