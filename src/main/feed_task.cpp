#include "main/feed_task.hpp"

#include "feed/quic_client.hpp"
#include "feed/ws_client.hpp"
#include "feed/ws_url.hpp"

namespace tickvane {

FeedKind feed_kind(const Args& args) {
  return args.protocol == "quic" ? FeedKind::Quic : FeedKind::WebSocket;
}

void start_feed_task(boost::asio::io_context& io, const Args& args, const AppHandle& app) {
  const FeedOptions options;
  FeedAttempt attempt =
      feed_kind(args) == FeedKind::Quic
          ? quic_attempt(args.quic_url, args.api_key.value_or(""), options)
          : ws_attempt(compose_feed_url(args.url, args.api_key), options);
  start_feed(io, app, std::move(attempt), options.reconnect_pause);
}

}  // namespace tickvane
