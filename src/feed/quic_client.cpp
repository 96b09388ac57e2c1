#include "feed/quic_client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "feed/quic_connection.hpp"
#include "feed/quic_framing.hpp"
#include "feed/quic_url.hpp"

namespace tickvane {
namespace asio = boost::asio;

namespace {

// Ends the connection with the attempt, whichever way the attempt ends.
struct CloseOnExit {
  std::shared_ptr<QuicConnection> conn;
  ~CloseOnExit() { conn->close(); }
};

// Authenticates on a control stream of our own; the stream stays open, unfinished.
asio::awaitable<Status> authenticate(const std::shared_ptr<QuicConnection>& conn,
                                     const std::string& api_key) {
  auto control = co_await conn->open_bidi_stream();
  if (!control) co_return control.error();
  if (auto sent = co_await conn->write_all(*control, auth_request(api_key)); !sent)
    co_return sent.error();
  QuicStreamSource reader(conn, *control);
  auto reply = co_await quic_read_line(reader);
  if (!reply) co_return reply.error();
  if (!auth_accepted(*reply)) co_return Error("QUIC auth failed: " + *reply);
  co_return ok_status();
}

}  // namespace

asio::awaitable<Error> quic_connect_and_consume(const AppHandle& app, const std::string& quic_url,
                                                const std::string& api_key,
                                                const FeedOptions& options,
                                                const MessageSink& sink) {
  auto endpoint = parse_quic_url(quic_url);
  if (!endpoint) co_return endpoint.error();
  auto conn = co_await QuicConnection::connect(*endpoint, options);
  if (!conn) co_return conn.error();
  CloseOnExit closer{*conn};

  if (auto auth = co_await authenticate(*conn, api_key); !auth) co_return auth.error();
  set_connected(app, true);

  for (;;) {
    auto id = co_await (*conn)->accept_uni_stream();
    if (!id) co_return Error("QUIC uni stream error: " + id.error().message);
    QuicStreamSource stream(*conn, *id);
    auto message = co_await read_framed_message(stream);
    if (message) sink(app, *message);
    (*conn)->release_stream(*id);
  }
}

asio::awaitable<void> quic_consumer_loop(AppHandle app, std::string quic_url, std::string api_key,
                                         FeedOptions options, MessageSink sink) {
  asio::steady_timer pause(co_await asio::this_coro::executor);
  for (;;) {
    set_connected(app, false);
    // The error is dropped unseen: the flag is the only trace of a failed attempt.
    (void)co_await quic_connect_and_consume(app, quic_url, api_key, options, sink);
    set_connected(app, false);
    pause.expires_after(options.reconnect_pause);
    co_await pause.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

}  // namespace tickvane
