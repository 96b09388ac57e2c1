#include "feed/ws_client.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <tuple>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include "feed/byte_stream.hpp"
#include "feed/connect.hpp"
#include "feed/last_heard.hpp"
#include "feed/wake_watch.hpp"
#include "feed/ws_frames.hpp"
#include "feed/ws_url.hpp"

namespace tickvane::feed {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::use_awaitable;
using Clock = std::chrono::steady_clock;
using namespace asio::experimental::awaitable_operators;
// The client never offers compression, so the code for it is left out.
using WsStream = websocket::stream<ByteStream, false>;

// The kernel probes a connection after 5 s without traffic and gives it up when nothing
// has been acknowledged for 10 s: a vanished server shows within about 11 s, and no frame
// of ours is ever sent. A server that answers probes is kept however quiet it is.
constexpr int KEEP_IDLE_SECONDS = 5;
constexpr int KEEP_INTERVAL_SECONDS = 2;
constexpr int KEEP_PROBES = 3;
constexpr unsigned USER_TIMEOUT_MS = 10000;
// Those timers stop while the machine sleeps, so on waking a connection is also judged by
// the time since the server was last heard from, on a clock that went on.
constexpr auto SILENCE_BOUND = std::chrono::milliseconds(USER_TIMEOUT_MS);

// Sets nothing more once `ec` holds an error.
void set_option(tcp::socket& socket, int level, int name, int value,
                boost::system::error_code& ec) {
  if (!ec && ::setsockopt(socket.native_handle(), level, name, &value, sizeof value) != 0)
    ec.assign(errno, boost::system::system_category());
}

void keep_alive(tcp::socket& socket, boost::system::error_code& ec) {
  set_option(socket, SOL_SOCKET, SO_KEEPALIVE, 1, ec);
  set_option(socket, IPPROTO_TCP, TCP_KEEPIDLE, KEEP_IDLE_SECONDS, ec);
  set_option(socket, IPPROTO_TCP, TCP_KEEPINTVL, KEEP_INTERVAL_SECONDS, ec);
  set_option(socket, IPPROTO_TCP, TCP_KEEPCNT, KEEP_PROBES, ec);
  set_option(socket, IPPROTO_TCP, TCP_USER_TIMEOUT, static_cast<int>(USER_TIMEOUT_MS), ec);
}

// The largest TCP segment we ask the server for: one whose packet fits a 1280-byte path (the
// least IPv6 allows) with IPv4's or IPv6's header and the TCP header. A hop narrower than
// either end's own link that drops larger packets without telling the server (its ICMP
// filtered) would otherwise carry our small segments and the server's keepalive answers,
// and none of its full ones. The kernel takes the TCP options out of this figure.
constexpr int narrow_path_segment(bool v6) { return 1280 - (v6 ? 40 : 20) - 20; }

// A socket for `address`'s family, asking the server for narrow segments, connected.
asio::awaitable<Result<tcp::socket>> connect_tcp(asio::ip::address address,
                                                     std::uint16_t port) {
  const tcp::endpoint to{address, port};
  tcp::socket socket(co_await asio::this_coro::executor);
  boost::system::error_code ec;
  socket.open(to.protocol(), ec);
  set_option(socket, IPPROTO_TCP, TCP_MAXSEG, narrow_path_segment(address.is_v6()), ec);
  if (ec) co_return classify(ec, "TCP socket");
  std::tie(ec) = co_await socket.async_connect(to, asio::as_tuple(use_awaitable));
  if (ec) co_return classify(ec, "TCP connect");
  co_return std::move(socket);
}

// What a feed keeps between its attempts: where the next one starts among the addresses,
// and TLS's roots and session.
struct WsFeedState {
  AddressOrder order;
  std::shared_ptr<TlsClient> tls;  // for "wss" only
};

Error connection_ended() { return {ErrorKind::ended, "the connection ended"}; }

// While messages keep coming, the feed reads at most once in this long: what comes
// meanwhile waits in the socket and is read, and handed on, at once. The screen is
// drawn no more often than this; the first message after a quiet spell goes on at once.
constexpr auto READ_INTERVAL = std::chrono::milliseconds(16);

// A masking key for one frame of ours, from the system's random source.
std::array<std::uint8_t, 4> mask_key() {
  const std::uint32_t bits = std::random_device{}();
  return {static_cast<std::uint8_t>(bits), static_cast<std::uint8_t>(bits >> 8),
          static_cast<std::uint8_t>(bits >> 16), static_cast<std::uint8_t>(bits >> 24)};
}

// Every payload the server sends, control frames included, is word from it and goes to
// the sink: the decoder drops whatever is not a feed message. Pongs wait to be sent until
// the frames in hand are.
class SinkEvents final : public WsEvents {
 public:
  explicit SinkEvents(FeedSink& sink) : sink_(sink) {}
  void text(std::string_view payload) override { sink_.message(payload); }
  void ping(std::string_view payload) override {
    answers += client_frame(WS_PONG, payload, mask_key());
  }

  std::string answers;

 private:
  FeedSink& sink_;
};

template <class Bytes>
asio::awaitable<beast::error_code> write_all(ByteStream& bytes, const Bytes& frames) {
  auto [ec, n] = co_await asio::async_write(bytes, asio::buffer(frames), asio::as_tuple(use_awaitable));
  co_return ec;
}

// Our close frame, the answer to the server's or the reason we fail the connection; then
// the end of TCP as the transport does it (watch_close bounds the wait for the server).
asio::awaitable<void> end_session(ByteStream& bytes, const WsEnd& end) {
  if (co_await write_all(bytes, close_frame(end, mask_key()))) co_return;
  auto token = asio::as_tuple(use_awaitable);
  co_await asio::async_initiate<decltype(token), void(beast::error_code)>(
      [&bytes](auto handler) { async_teardown(beast::role_type::client, bytes, std::move(handler)); },
      token);
}

// One read per wake takes all the connection holds, and every whole frame in it is handed
// on from where it lies. While the feed is busy it wakes once per READ_INTERVAL.
asio::awaitable<void> receive_messages(ByteStream& bytes, FeedSink& sink, LastHeard& heard) {
  // A message over the limit fails the connection, and the loop reconnects after the
  // pause. The end comes as a return, not an exception, so that watch_close is
  // cancelled at once.
  WsReceiver receiver(WS_MESSAGE_LIMIT);
  SinkEvents events(sink);
  asio::steady_timer rest(co_await asio::this_coro::executor);
  auto batch_began = Clock::now();
  bool resting = false;  // the last batch ended: the next read may wait
  for (;;) {
    const auto taken = receiver.take(bytes.held(), events);
    bytes.consume(taken.consumed);
    if (!events.answers.empty()) {
      if (co_await write_all(bytes, events.answers)) co_return;
      events.answers.clear();
    }
    if (taken.end) {
      co_await end_session(bytes, *taken.end);
      co_return;
    }
    // With nothing more in the connection the next read will wait, so the sink hears it
    // has caught up.
    resting = bytes.drained();
    if (resting) sink.caught_up();
    if (resting && Clock::now() < batch_began + READ_INTERVAL) {
      rest.expires_at(batch_began + READ_INTERVAL);
      if (auto [cancelled] = co_await rest.async_wait(asio::as_tuple(use_awaitable)); cancelled)
        co_return;
    }
    auto [ec, n] = co_await bytes.fill(static_cast<std::size_t>(taken.wanted));
    if (ec) co_return;
    heard.heard();
    if (resting) batch_began = Clock::now();
  }
}

// Once a close is under way (the server's close frame, or a frame the reader refuses),
// the feed is over: say so at once. The layer then waits for the server to drop TCP;
// a server that never does is cut off after `bound`, which ends the pending read.
// Until a close begins nothing here runs: a quiet connection wakes no thread.
asio::awaitable<void> watch_close(WsStream& ws, FeedSink& sink, std::chrono::milliseconds bound) {
  asio::steady_timer timer(co_await asio::this_coro::executor, Clock::time_point::max());
  bool closing = false;
  ws.next_layer().on_teardown([&] {
    closing = true;
    timer.cancel();
  });
  // Cancelled with `closing` still false: the connection ended another way.
  co_await timer.async_wait(asio::as_tuple(use_awaitable));
  ws.next_layer().on_teardown(nullptr);
  if (!closing) co_return;
  sink.ended(connection_ended(), std::nullopt);
  timer.expires_after(bound);
  // Cancelled: the server dropped TCP in time.
  if (auto [ec] = co_await timer.async_wait(asio::as_tuple(use_awaitable)); !ec)
    ws.next_layer().tcp().close();
}

// The client offers no extension and no subprotocol, so an answer that names one is
// from a server that believes something was agreed that was not: the connection must
// fail rather than carry frames neither side reads the same way.
std::optional<Error> unoffered_agreement(const websocket::response_type& answer) {
  for (auto field : {http::field::sec_websocket_extensions, http::field::sec_websocket_protocol})
    if (auto it = answer.find(field); it != answer.end())
      return Error{ErrorKind::protocol, "the server's answer names what was not offered: " +
                                              std::string(http::to_string(field)) + ": " +
                                              std::string(it->value())};
  return std::nullopt;
}

// The refusal's body when it is text (no type said, text/*, JSON), in words to show.
std::string body_words(const websocket::response_type& answer) {
  if (auto it = answer.find(http::field::content_type); it != answer.end()) {
    const std::string_view type(it->value().data(), it->value().size());
    if (!type.starts_with("text/") && !type.starts_with("application/json")) return {};
  }
  return server_words(answer.body());
}

// The status in the detail; its reason phrase where the words do not already say it.
std::string status_detail(const websocket::response_type& answer, ErrorKind kind) {
  std::string detail = "HTTP " + std::to_string(answer.result_int());
  if (kind == ErrorKind::refused) {
    const std::string_view known = http::obsolete_reason(answer.result());
    const std::string phrase =
        known == "<unknown-status>"
            ? printable_line(std::string_view(answer.reason().data(), answer.reason().size()),
                             SERVER_WORDS_LIMIT)
            : std::string(known);
    if (!phrase.empty()) detail += " " + phrase;
  }
  if (const std::string said = body_words(answer); !said.empty()) detail += ": " + said;
  return detail;
}

ErrorKind kind_of_status(http::status status) {
  switch (status) {
    case http::status::unauthorized:
    case http::status::forbidden: return ErrorKind::key_refused;
    case http::status::too_many_requests: return ErrorKind::rate_limited;
    case http::status::service_unavailable: return ErrorKind::unavailable;
    default: return ErrorKind::refused;
  }
}

// A declined upgrade, by its HTTP status, with what the server said in its body and the
// wait it asked for when it is busy (429, 503).
Error declined(const websocket::response_type& answer, const boost::system::error_code& ec) {
  Error error = classify(ec, "opening handshake");
  if (ec != websocket::error::upgrade_declined) return error;
  error.kind = kind_of_status(answer.result());
  error.message = status_detail(answer, error.kind);
  if (error.kind == ErrorKind::rate_limited || error.kind == ErrorKind::unavailable) {
    if (auto it = answer.find(http::field::retry_after); it != answer.end())
      error.retry_after = retry_after_seconds(std::string_view(it->value().data(), it->value().size()));
  }
  return error;
}

// Returns when, on waking, the server has been silent for longer than the keepalive would
// allow; until then a wake costs one look at the clock. Or when the watch fails.
asio::awaitable<Error> watch_wake(WakeWatch& wake, const LastHeard& heard) {
  for (;;) {
    if (auto ec = co_await wake.next()) co_return classify(ec, "wake timer");
    if (heard.silent_too_long())
      co_return Error{ErrorKind::lost_on_waking,
                          "no word from the server for longer than the keepalive allows"};
  }
}

// The opening handshake, under the deadline already set on the TCP layer.
asio::awaitable<Status> upgrade(WsStream& ws, const WsEndpoint& ep) {
  // Beast writes "upgrade"; send the token in its registered spelling.
  ws.set_option(websocket::stream_base::decorator(
      [](websocket::request_type& req) { req.set(http::field::connection, "Upgrade"); }));
  websocket::response_type answer;
  auto [ec] = co_await ws.async_handshake(answer, ep.host_header, ep.target,
                                          asio::as_tuple(use_awaitable));
  if (ec) co_return declined(answer, ec);
  if (auto refused = unoffered_agreement(answer)) {
    ws.next_layer().tcp().close();
    co_return *refused;
  }
  co_return Unit{};
}

// Streams with no time limit until the connection ends, or a wake finds it silent for too long.
asio::awaitable<Error> stream(WsStream& ws, FeedSink& sink, const FeedOptions& options) {
  auto wake = WakeWatch::make(co_await asio::this_coro::executor);
  if (!wake) co_return wake.error();
  ws.next_layer().tcp().expires_never();
  LastHeard heard(SILENCE_BOUND);
  sink.opened();
  auto end = co_await (receive_messages(ws.next_layer(), sink, heard) ||
                       watch_close(ws, sink, options.close_timeout) || watch_wake(*wake, heard));
  if (auto* silent = std::get_if<Error>(&end)) co_return std::move(*silent);
  co_return connection_ended();
}

using OpenWs = std::unique_ptr<WsStream>;

// A connected socket made a WebSocket: keepalive, TLS for "wss", the upgrade, all within
// `bound` (this address's share of the attempt).
asio::awaitable<Result<OpenWs>> open_on(tcp::socket socket, const WsEndpoint& ep,
                                            WsFeedState& state, Clock::time_point bound) {
  boost::system::error_code set;
  keep_alive(socket, set);
  // The upgrade request goes out right behind our last TLS flight: held back until the
  // server's delayed acknowledgement, it made a resumed TLS 1.2 handshake 40 ms slower than
  // a full one.
  if (!set) socket.set_option(tcp::no_delay(true), set);
  if (set) co_return classify(set, "TCP options");
  beast::tcp_stream tcp(std::move(socket));
  tcp.expires_at(bound);
  Result<ByteStream> bytes = Error{ErrorKind::protocol, "no stream"};
  if (ep.secure) {
    bytes = co_await state.tls->connect(std::move(tcp), ep.host);
  } else {
    bytes = plain_byte_stream(std::move(tcp));
  }
  if (!bytes) co_return bytes.error();
  auto ws = std::make_unique<WsStream>(std::move(*bytes));
  if (auto up = co_await upgrade(*ws, ep); !up) {
    // TLS 1.3 asks for the certificate within the handshake but refuses its absence after
    // it, in the first read, which is the upgrade's: with an alert, or by closing or
    // resetting the connection. An HTTP answer, or none in time, is no such refusal.
    const ErrorKind kind = up.error().kind;
    const bool answered = kind == ErrorKind::key_refused || kind == ErrorKind::refused ||
                          kind == ErrorKind::rate_limited || kind == ErrorKind::unavailable;
    if (ep.secure && state.tls->certificate_asked() && !answered && kind != ErrorKind::timeout)
      co_return Error{ErrorKind::client_certificate, up.error().message};
    co_return up.error();
  }
  co_return std::move(ws);
}

// The first address of the host to carry the feed, raced (connect.hpp): TCP picks the
// address; when TLS or the upgrade fails there, the race goes on with the next.
asio::awaitable<Result<OpenWs>> open_feed(const WsEndpoint& ep, const FeedOptions& options,
                                              WsFeedState& state, Clock::time_point deadline) {
  auto addresses = co_await resolve_host(ep.host, deadline);
  if (!addresses) co_return addresses.error();
  const auto port = static_cast<std::uint16_t>(std::stoul(ep.port));
  auto connect = [port](asio::ip::address address) { return connect_tcp(address, port); };
  auto finish = [&](tcp::socket socket) {
    return open_on(std::move(socket), ep, state,
                   std::min(deadline, Clock::now() + options.connect_timeout));
  };
  co_return co_await open_first<tcp::socket, OpenWs>(std::move(*addresses), state.order, connect,
                                                      finish, {options.connect_timeout, deadline});
}

asio::awaitable<Error> run_connection(const std::string& url, FeedSink& sink,
                                          const FeedOptions& options, WsFeedState& state) {
  auto ep = parse_ws_url(url);
  if (!ep) co_return Error{ErrorKind::unreachable, ep.error().message};
  if (ep->secure && !state.tls) {
    auto tls = TlsClient::make(options.roots_pem);
    if (!tls) co_return Error{ErrorKind::certificate, tls.error().message};
    state.tls = std::move(*tls);
  }
  auto ws = co_await open_feed(*ep, options, state, Clock::now() + options.handshake_timeout);
  if (!ws) co_return ws.error();
  co_return co_await stream(**ws, sink, options);
}

}  // namespace

FeedAttempt ws_attempt(std::string url, FeedOptions options) {
  auto roots = keep_roots(options);
  auto state = std::make_shared<WsFeedState>();
  return [url = std::move(url), options, roots, state](FeedSink& sink) {
    return run_connection(url, sink, options, *state);
  };
}

std::shared_ptr<RetryTrigger> start_ws_feed(asio::io_context& io, std::string url,
                                            std::shared_ptr<FeedSink> sink, FeedOptions options) {
  return start_feed(io, std::move(sink), ws_attempt(std::move(url), options), options.retry);
}

}  // namespace tickvane::feed
