/*
 * Runs one attempt at a QUIC feed as a coroutine and wraps it for the retry loop. An attempt
 * parses the URL, races the addresses through handshake and login, then reads server-opened
 * streams one at a time and hands their messages to the sink. A single deadline, fixed before the
 * lookup, covers everything up to the open feed and must be lifted before reading begins. The
 * AddressOrder is shared by successive attempts, while each attempt has its own connection.
 */
#include "feed/quic_client.hpp"

#include <chrono>
#include <memory>

#include "feed/connect.hpp"
#include "feed/quic_connection.hpp"
#include "feed/quic_framing.hpp"
#include "feed/quic_url.hpp"

namespace tickvane::feed {
namespace asio = boost::asio;

namespace {

// A stream operation failed: the connection's own reason when it has ended, else `kind`.
Error stream_failure(const QuicConnection& conn, ErrorKind kind, const Error& error) {
  // The stored reason wins because a stream call on an ended connection reports only a consequence
  // of it.
  if (conn.failure()) return *conn.failure();
  return {kind, error.message};
}

// Authenticates on a control stream of our own; the stream stays open, unfinished.
asio::awaitable<Status> authenticate(const std::shared_ptr<QuicConnection>& conn,
                                         const std::string& api_key) {
  auto control = co_await conn->open_bidi_stream();
  if (!control) co_return stream_failure(*conn, ErrorKind::protocol, control.error());
  if (auto sent = co_await conn->write_all(*control, auth_request(api_key)); !sent)
    co_return stream_failure(*conn, ErrorKind::protocol, sent.error());
  QuicStreamSource reader(conn, *control);
  auto reply = co_await quic_read_line(reader);
  if (!reply) co_return stream_failure(*conn, ErrorKind::protocol, reply.error());
  // Only an answer that was read in full can count as a refused key; a missing or broken reply has
  // already returned as a connection or protocol error.
  if (!auth_accepted(*reply)) co_return Error{ErrorKind::key_refused, server_words(*reply)};
  co_return Unit{};
}

// The first address of the endpoint to carry the feed: the URL's own address, or every
// address its name resolves to, raced (connect.hpp). The QUIC handshake picks the address;
// when the login fails there, or is not answered within options.connect_timeout, the race
// goes on with the next.
asio::awaitable<Result<ClosingQuicConnection>> open_feed(const QuicEndpoint& endpoint,
                                                             const std::string& api_key,
                                                             const FeedOptions& options,
                                                             AddressOrder& order,
                                                             ConnectClock::time_point deadline) {
  Result<std::vector<asio::ip::address>> addresses = std::vector<asio::ip::address>();
  if (endpoint.address) {
    addresses->push_back(*endpoint.address);
  } else {
    addresses = co_await resolve_host(endpoint.host, deadline);
    if (!addresses) co_return addresses.error();
  }
  auto handshake = [port = endpoint.port, host = endpoint.host, options,
                    deadline](asio::ip::address address) {
    return QuicConnection::connect({address, port}, host, options, deadline);
  };
  auto login = [&](ClosingQuicConnection owner) -> asio::awaitable<Result<ClosingQuicConnection>> {
    // The login gets its own connect_timeout, but never beyond the overall deadline. With a
    // deadline at 10 s and a connect_timeout of 4 s, a login begun at 3 s must end by 7 s, and one
    // begun at 8 s by 10 s.
    owner->limit_deadline(std::min(deadline, ConnectClock::now() + options.connect_timeout));
    if (auto auth = co_await authenticate(owner.get(), api_key); !auth) co_return auth.error();
    co_return std::move(owner);
  };
  co_return co_await open_first<ClosingQuicConnection, ClosingQuicConnection>(
      std::move(*addresses), order, handshake, login, {options.connect_timeout, deadline});
}

}  // namespace

asio::awaitable<Error> quic_connect_and_consume(FeedSink& sink, const std::string& quic_url,
                                                    const std::string& api_key,
                                                    const FeedOptions& options,
                                                    AddressOrder& order) {
  auto endpoint = parse_quic_url(quic_url);
  if (!endpoint) co_return Error{ErrorKind::unreachable, endpoint.error().message};
  const auto deadline = ConnectClock::now() + options.handshake_timeout;
  auto owner = co_await open_feed(*endpoint, api_key, options, order, deadline);
  if (!owner) co_return owner.error();
  const auto& conn = owner->get();
  // Without this the connection's deadline watch would close a healthy feed once the login limit
  // passed.
  conn->lift_deadline();
  sink.opened();

  for (;;) {
    auto id = co_await conn->accept_uni_stream();
    if (!id) co_return stream_failure(*conn, ErrorKind::ended, id.error());
    QuicStreamSource stream(conn, *id);
    auto message = co_await read_framed_message(stream);
    // A message that could not be read is dropped and the loop goes on; if the connection itself
    // has ended, the next accept returns its error.
    if (message) sink.message(*message);
    // Needed after failed reads too: it returns unread window and the stream's slot, without which
    // the server would use up the 100 streams first granted.
    conn->release_stream(*id);
    // A next stream that has begun but lacks its end still counts as caught up: after stream 3, a
    // partial stream 7 does not hold this back.
    if (!conn->next_uni_stream_arrived()) sink.caught_up();
  }
}

FeedAttempt quic_attempt(std::string quic_url, std::string api_key, FeedOptions options) {
  auto roots = keep_roots(options);
  auto order = std::make_shared<AddressOrder>();
  return [quic_url = std::move(quic_url), api_key = std::move(api_key), options, roots, order](
             FeedSink& sink) {
    // The coroutine takes references to the captured values, so this function object must outlive
    // the awaitable it returns.
    return quic_connect_and_consume(sink, quic_url, api_key, options, *order);
  };
}

void start_quic_feed(asio::io_context& io, std::string quic_url, std::string api_key,
                     std::shared_ptr<FeedSink> sink, FeedOptions options) {
  // The options are copied, not moved, because options.retry is read in the same call and argument
  // evaluation order is unspecified.
  start_feed(io, std::move(sink), quic_attempt(std::move(quic_url), std::move(api_key), options),
             options.retry);
}

}  // namespace tickvane::feed
