#include "feed/ws_client.hpp"

#include <exception>
#include <memory>
#include <string_view>

#include <openssl/ssl.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "base/utf8.hpp"
#include "core/ws_message.hpp"
#include "feed/tls.hpp"
#include "feed/ws_url.hpp"

namespace tickvane {

namespace {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::use_awaitable;

// Every payload the server sends, control frames included, goes to the
// decoder, which drops whatever is not a feed message.
void deliver(const AppHandle& app, std::string_view payload) {
  if (is_valid_utf8(payload)) apply_ws_message(app, payload);
}

template <class Stream>
asio::awaitable<void> receive_messages(websocket::stream<Stream>& ws, const AppHandle& app) {
  ws.control_callback([&app](websocket::frame_type, beast::string_view payload) {
    deliver(app, std::string_view(payload.data(), payload.size()));
  });
  // The layer's own message limit (16 MiB) stands: a larger message fails the
  // connection, and the loop reconnects after the pause.
  beast::flat_buffer buffer;
  for (;;) {
    co_await ws.async_read(buffer, use_awaitable);
    deliver(app, std::string_view(static_cast<const char*>(buffer.cdata().data()), buffer.size()));
    buffer.consume(buffer.size());
  }
}

// Completes the opening handshake under the deadline already set on the TCP
// layer, then streams with no time limit until the connection ends (by exception).
template <class Stream>
asio::awaitable<void> handshake_and_stream(websocket::stream<Stream>& ws, const WsEndpoint& ep,
                                           const AppHandle& app) {
  // Beast writes "upgrade"; send the token in its registered spelling.
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.set(http::field::connection, "Upgrade"); }));
  co_await ws.async_handshake(ep.host_header, ep.target, use_awaitable);
  beast::get_lowest_layer(ws).expires_never();
  set_connected(app, true);
  co_await receive_messages(ws, app);
}

bool is_ip_literal(const std::string& host) {
  boost::system::error_code ec;
  asio::ip::make_address(host, ec);
  return !ec;
}

asio::awaitable<void> run_plain(const WsEndpoint& ep, const tcp::resolver::results_type& addrs,
                                const AppHandle& app, const FeedOptions& options) {
  websocket::stream<beast::tcp_stream> ws(co_await asio::this_coro::executor);
  beast::get_lowest_layer(ws).expires_after(options.handshake_timeout);
  co_await beast::get_lowest_layer(ws).async_connect(addrs, use_awaitable);
  co_await handshake_and_stream(ws, ep, app);
}

asio::awaitable<void> run_tls(const WsEndpoint& ep, const tcp::resolver::results_type& addrs,
                              const AppHandle& app, const FeedOptions& options) {
  auto ctx = make_client_tls_context(options.roots_pem);
  if (!ctx) co_return;
  websocket::stream<ssl::stream<beast::tcp_stream>> ws(co_await asio::this_coro::executor, *ctx);
  auto& tls = ws.next_layer();
  beast::get_lowest_layer(ws).expires_after(options.handshake_timeout);
  co_await beast::get_lowest_layer(ws).async_connect(addrs, use_awaitable);
  // Server name indication is for DNS names only.
  if (!is_ip_literal(ep.host) && SSL_set_tlsext_host_name(tls.native_handle(), ep.host.c_str()) != 1)
    co_return;
  tls.set_verify_callback(ssl::host_name_verification(ep.host));
  co_await tls.async_handshake(ssl::stream_base::client, use_awaitable);
  co_await handshake_and_stream(ws, ep, app);
}

// One connection attempt and, when it opens, the whole connection. Returns
// or throws when it fails or ends; either way the caller only pauses.
asio::awaitable<void> run_connection(const std::string& url, const AppHandle& app,
                                     const FeedOptions& options) {
  auto ep = parse_ws_url(url);
  if (!ep) co_return;
  tcp::resolver resolver(co_await asio::this_coro::executor);
  auto addrs = co_await resolver.async_resolve(ep->host, ep->port, use_awaitable);
  if (ep->secure) {
    co_await run_tls(*ep, addrs, app, options);
  } else {
    co_await run_plain(*ep, addrs, app, options);
  }
}

}  // namespace

asio::awaitable<void> ws_consumer_loop(std::string url, AppHandle app, FeedOptions options) {
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (;;) {
    set_connected(app, false);
    try {
      co_await run_connection(url, app, options);
    } catch (const std::exception&) {
      // The feed has no voice: a lost connection shows only as `connected` false.
    }
    set_connected(app, false);
    pause.expires_after(options.reconnect_pause);
    co_await pause.async_wait(use_awaitable);
  }
}

void start_ws_feed(asio::io_context& io, std::string url, AppHandle app, FeedOptions options) {
  // The task outlives the caller's text: keep its own copy of the roots.
  auto roots = std::make_shared<const std::string>(options.roots_pem);
  options.roots_pem = *roots;
  asio::co_spawn(
      asio::make_strand(io),
      [url = std::move(url), app = std::move(app), options, roots]() mutable {
        return ws_consumer_loop(std::move(url), std::move(app), options);
      },
      asio::detached);
}

}  // namespace tickvane
