#include "main/feed_task.hpp"

#include "feed/quic_client.hpp"
#include "feed/ws_client.hpp"
#include "feed/ws_url.hpp"

namespace tickvane {

FeedKind feed_kind(const Args& args) {
  return args.protocol == "quic" ? FeedKind::Quic : FeedKind::WebSocket;
}

void start_feed_task(boost::asio::io_context& io, const Args& args, const AppHandle& app) {
  if (feed_kind(args) == FeedKind::Quic)
    start_quic_feed(io, args.quic_url, args.api_key.value_or(""), app);
  else
    start_ws_feed(io, compose_feed_url(args.url, args.api_key), app);
}

}  // namespace tickvane
