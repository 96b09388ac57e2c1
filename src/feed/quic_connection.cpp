#include "feed/quic_connection.hpp"

#include "feed/tls.hpp"

#include <gnutls/crypto.h>
#include <gnutls/x509.h>
#include <ngtcp2/ngtcp2_crypto_gnutls.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <chrono>
#include <cstring>

#include "feed/host_name.hpp"

namespace tickvane::feed {
namespace asio = boost::asio;
using asio::awaitable;
using asio::ip::udp;

namespace {

// Errors come back as values instead of exceptions, so a cancelled timer wait is an ordinary
// result to test.
constexpr auto AWAIT = asio::as_tuple(asio::use_awaitable);

std::uint64_t to_ns(std::chrono::nanoseconds d) { return static_cast<std::uint64_t>(d.count()); }

constexpr std::uint64_t MAX_SERVER_STREAMS = 100;
// A server that vanishes is given up after about 13 s without a packet (the idle time-out
// restarts with our last PING); one that is quiet but alive answers the PINGs and stays.
constexpr auto IDLE_TIMEOUT = std::chrono::seconds(10);
constexpr auto KEEP_ALIVE = std::chrono::seconds(3);
// The largest datagram the server may send us: what fits a 1280-byte path (IPv6's least MTU,
// and many tunnels') under IPv6 and UDP headers. Where a narrower hop drops larger packets
// without telling the server, the keep-alive PINGs still cross and the connection looks alive
// while no stream data ever does; more would save the server a few packets on wider paths.
constexpr std::uint64_t MAX_UDP_PAYLOAD = 1280 - 40 - 8;

// QUIC forbids the TLS 1.3 middlebox-compatibility session id; QUIC needs TLS 1.3.
constexpr const char* PRIORITY = "%DISABLE_TLS13_COMPAT_MODE:NORMAL:-VERS-ALL:+VERS-TLS1.3";

// ngtcp2 has no clock of its own. These timestamps share steady_clock with the Asio timers, which
// is what lets arm_timer turn an ngtcp2 expiry straight back into a time point.
ngtcp2_tstamp now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

Error gnutls_error(std::string_view what, int rv) {
  return {ErrorKind::protocol, std::string(what) + ": " + gnutls_strerror(rv)};
}

// The TLS alerts (RFC 8446), sent or received, that say something a person can act on: a
// rejected chain, a TLS the other side will not talk with, a certificate asked of us.
std::optional<Error> alert_failure(std::uint64_t alert) {
  const auto is = [](ErrorKind kind, const char* name) { return Error{kind, name}; };
  switch (alert) {
    case 40: return is(ErrorKind::tls_refused, "handshake failure");
    case 42: return is(ErrorKind::certificate, "bad certificate");
    case 43: return is(ErrorKind::certificate, "unsupported certificate");
    case 44: return is(ErrorKind::certificate, "certificate revoked");
    case 45: return is(ErrorKind::certificate, "certificate expired");
    case 46: return is(ErrorKind::certificate, "certificate unknown");
    case 48: return is(ErrorKind::certificate, "unknown ca");
    case 70: return is(ErrorKind::tls_refused, "protocol version");
    case 71: return is(ErrorKind::tls_refused, "insufficient security");
    case 116: return is(ErrorKind::client_certificate, "certificate required");
    default: return std::nullopt;
  }
}

// The server's reason for closing a connection that was not yet confirmed, when it is one
// that retrying will not change: a TLS alert (in QUIC's crypto error range), or our
// handshake over its buffer.
std::optional<Error> refusal(const ngtcp2_ccerr& cc) {
  if (cc.type != NGTCP2_CCERR_TYPE_TRANSPORT) return std::nullopt;
  if (cc.error_code == NGTCP2_CRYPTO_BUFFER_EXCEEDED)
    return Error{ErrorKind::handshake_too_large, "crypto buffer exceeded"};
  if ((cc.error_code & ~std::uint64_t{0xff}) == NGTCP2_CRYPTO_ERROR)
    return alert_failure(cc.error_code & 0xff);
  return std::nullopt;
}

void copy_endpoint(const udp::endpoint& ep, sockaddr_storage& out) {
  std::memcpy(&out, ep.data(), ep.size());
}

}  // namespace

QuicConnection::QuicConnection(asio::any_io_executor ex, udp::endpoint remote)
    : ex_(ex), socket_(ex), timer_(ex), wake_(ex), deadline_(ex), remote_(remote), rx_(65536),
      tx_(65536), heard_(IDLE_TIMEOUT) {}

QuicConnection::~QuicConnection() {
  if (conn_ != nullptr) ngtcp2_conn_del(conn_);
  if (session_ != nullptr) gnutls_deinit(session_);
}

awaitable<Result<ClosingQuicConnection>> QuicConnection::connect(
    udp::endpoint remote, std::string host, FeedOptions options,
    std::chrono::steady_clock::time_point deadline) {
  auto ex = co_await asio::this_coro::executor;
  ClosingQuicConnection owner(std::make_shared<QuicConnection>(ex, remote));
  const auto& self = owner.get();
  if (auto ok = self->setup(host, options); !ok) co_return ok.error();
  self->deadline_.expires_at(deadline);
  self->heard_.heard();
  auto wake = WakeWatch::make(ex);
  if (!wake) co_return wake.error();
  self->wake_watch_.emplace(std::move(*wake));
  asio::co_spawn(ex, self->receive_loop(self), asio::detached);
  asio::co_spawn(ex, self->timer_loop(self), asio::detached);
  asio::co_spawn(ex, self->wake_loop(self), asio::detached);
  asio::co_spawn(ex, self->deadline_watch(self), asio::detached);
  self->flush();
  while (!self->confirmed_ && !self->done_) co_await self->wait_change();
  if (self->done_) co_return *self->error_;
  co_return std::move(owner);
}

// A socket of the server's family, on that family's wildcard address. Connected, so that the
// kernel picks the source address and an ICMP refusal reaches us as an error.
Status QuicConnection::open_socket() {
  boost::system::error_code ec;
  socket_.open(remote_.protocol(), ec);
  if (ec) return classify(ec, "UDP socket");
  socket_.bind(udp::endpoint(remote_.protocol(), 0), ec);
  if (ec) return classify(ec, "UDP bind");
  socket_.connect(remote_, ec);
  if (ec) return classify(ec, "UDP connect");
  socket_.non_blocking(true, ec);
  udp::endpoint local;
  if (!ec) local = socket_.local_endpoint(ec);
  if (ec) return classify(ec, "UDP socket");
  copy_endpoint(local, local_sa_);
  copy_endpoint(remote_, remote_sa_);
  path_.local = {reinterpret_cast<sockaddr*>(&local_sa_), static_cast<ngtcp2_socklen>(local.size())};
  path_.remote = {reinterpret_cast<sockaddr*>(&remote_sa_),
                  static_cast<ngtcp2_socklen>(remote_.size())};
  return Unit{};
}

Status QuicConnection::setup(const std::string& host, const FeedOptions& options) {
  if (auto ok = open_socket(); !ok) return ok;
  ngtcp2_callbacks cb{};
  cb.client_initial = ngtcp2_crypto_client_initial_cb;
  cb.recv_crypto_data = ngtcp2_crypto_recv_crypto_data_cb;
  cb.encrypt = ngtcp2_crypto_encrypt_cb;
  cb.decrypt = ngtcp2_crypto_decrypt_cb;
  cb.hp_mask = ngtcp2_crypto_hp_mask_cb;
  cb.recv_retry = ngtcp2_crypto_recv_retry_cb;
  cb.update_key = ngtcp2_crypto_update_key_cb;
  cb.delete_crypto_aead_ctx = ngtcp2_crypto_delete_crypto_aead_ctx_cb;
  cb.delete_crypto_cipher_ctx = ngtcp2_crypto_delete_crypto_cipher_ctx_cb;
  cb.get_path_challenge_data = ngtcp2_crypto_get_path_challenge_data_cb;
  cb.version_negotiation = ngtcp2_crypto_version_negotiation_cb;
  cb.rand = on_rand;
  cb.get_new_connection_id = on_new_connection_id;
  cb.recv_stream_data = on_recv_stream_data;
  cb.stream_open = on_stream_open;
  cb.stream_close = on_stream_close;
  cb.stream_reset = on_stream_reset;
  cb.handshake_confirmed = on_handshake_confirmed;
  cb.extend_max_stream_data = on_extend_max_stream_data;

  ngtcp2_settings settings;
  ngtcp2_settings_default(&settings);
  settings.initial_ts = now_ns();
  settings.handshake_timeout = to_ns(options.handshake_timeout);
  stall_timeout_ = options.stall_timeout;

  ngtcp2_transport_params params;
  ngtcp2_transport_params_default(&params);
  params.initial_max_streams_uni = MAX_SERVER_STREAMS;
  params.initial_max_stream_data_uni = QUIC_STREAM_WINDOW;
  params.initial_max_stream_data_bidi_local = QUIC_STREAM_WINDOW;
  params.initial_max_data = QUIC_CONNECTION_WINDOW;
  params.max_idle_timeout = to_ns(IDLE_TIMEOUT);
  params.max_udp_payload_size = MAX_UDP_PAYLOAD;

  ngtcp2_cid dcid, scid;
  std::uint8_t id_bytes[NGTCP2_MAX_CIDLEN];
  on_rand(id_bytes, 18, nullptr);
  ngtcp2_cid_init(&dcid, id_bytes, 18);
  on_rand(id_bytes, 17, nullptr);
  ngtcp2_cid_init(&scid, id_bytes, 17);

  int rv = ngtcp2_conn_client_new(&conn_, &dcid, &scid, &path_, NGTCP2_PROTO_VER_V1, &cb,
                                  &settings, &params, nullptr, this);
  if (rv != 0)
    return Error{ErrorKind::protocol, std::string("QUIC connection: ") + ngtcp2_strerror(rv)};
  ngtcp2_conn_set_keep_alive_timeout(conn_, to_ns(KEEP_ALIVE));
  return setup_tls(host, options.roots_pem);
}

Status QuicConnection::setup_tls(const std::string& host, std::string_view roots_pem) {
  auto cred = shared_quic_credentials(roots_pem);
  if (!cred) return cred.error();
  cred_ = *cred;
  if (int rv = gnutls_init(&session_, GNUTLS_CLIENT); rv < 0) return gnutls_error("TLS session", rv);
  if (ngtcp2_crypto_gnutls_configure_client_session(session_) != 0)
    return Error{ErrorKind::protocol, "TLS configuration unusable for QUIC"};
  if (int rv = gnutls_priority_set_direct(session_, PRIORITY, nullptr); rv < 0)
    return gnutls_error("TLS priorities", rv);
  conn_ref_ = {get_conn, this};
  gnutls_session_set_ptr(session_, &conn_ref_);
  if (int rv = gnutls_credentials_set(session_, GNUTLS_CRD_CERTIFICATE, cred_.get()); rv < 0)
    return gnutls_error("TLS credentials", rv);
  gnutls_datum_t alpn{reinterpret_cast<unsigned char*>(const_cast<char*>(QUIC_ALPN.data())),
                      static_cast<unsigned>(QUIC_ALPN.size())};
  if (int rv = gnutls_alpn_set_protocols(session_, &alpn, 1, GNUTLS_ALPN_MANDATORY); rv < 0)
    return gnutls_error("TLS ALPN", rv);
  // Server names are for DNS names only; an address is still checked against the certificate.
  if (!is_ip_literal(host)) {
    if (int rv = gnutls_server_name_set(session_, GNUTLS_NAME_DNS, host.data(), host.size()); rv < 0)
      return gnutls_error("TLS server name", rv);
  }
  // The chain, the name (or address), and that the certificate is meant for a server.
  verify_host_ = host;
  verify_data_[0] = {GNUTLS_DT_DNS_HOSTNAME,
                     reinterpret_cast<unsigned char*>(verify_host_.data()),
                     static_cast<unsigned>(verify_host_.size())};
  verify_data_[1] = {GNUTLS_DT_KEY_PURPOSE_OID,
                     reinterpret_cast<unsigned char*>(const_cast<char*>(GNUTLS_KP_TLS_WWW_SERVER)),
                     static_cast<unsigned>(std::strlen(GNUTLS_KP_TLS_WWW_SERVER))};
  gnutls_session_set_verify_cert2(session_, verify_data_.data(), verify_data_.size(), 0);
  ngtcp2_conn_set_tls_native_handle(conn_, session_);
  return Unit{};
}

// ---- waiting ---------------------------------------------------------------------------

awaitable<void> QuicConnection::wait_change(std::chrono::steady_clock::time_point until) {
  // Changing the expiry also cancels a wait already pending on this timer. Waking promises nothing
  // about the cause, so callers test their condition again in a loop.
  wake_.expires_at(until);
  co_await wake_.async_wait(AWAIT);
}

// Wakes only a wait that is already pending and leaves no mark for a later one, so a condition has
// to be tested before waiting as well as after.
void QuicConnection::notify() { wake_.cancel(); }

// ---- I/O -------------------------------------------------------------------------------

// The shared pointer parameter keeps the connection alive while the loop runs.
awaitable<void> QuicConnection::receive_loop(std::shared_ptr<QuicConnection>) {
  while (!done_) {
    auto [ec, n] = co_await socket_.async_receive_from(asio::buffer(rx_), sender_, AWAIT);
    // fail closes the socket, which completes this wait with an error; testing done_ first keeps
    // that from being taken for a new failure.
    if (done_) break;
    if (ignored_icmp_error(ec)) continue;
    if (ec) {
      fail(classify(ec, "UDP receive"));
      break;
    }
    on_datagram(n);
    // Take what is already queued before answering, so one flush acknowledges a burst.
    for (int i = 0; i < 64 && !done_; ++i) {
      n = socket_.receive_from(asio::buffer(rx_), sender_, 0, ec);
      if (ec) break;
      on_datagram(n);
    }
    flush();
  }
}

awaitable<void> QuicConnection::timer_loop(std::shared_ptr<QuicConnection>) {
  while (!done_) {
    auto [ec] = co_await timer_.async_wait(AWAIT);
    if (done_) break;
    if (ec) continue;  // re-armed
    if (slept_past_idle_timeout()) break;
    armed_expiry_ = 0;  // expired: the next flush must arm it afresh
    if (int rv = ngtcp2_conn_handle_expiry(conn_, now_ns()); rv != 0) {
      fail_with_liberr(rv, "QUIC timer");
      break;
    }
    flush();
  }
}

// After a real sleep the steady clock, and with it the next expiry, has not moved on: a
// wake is the moment to look at how long the server has been silent.
awaitable<void> QuicConnection::wake_loop(std::shared_ptr<QuicConnection>) {
  while (!done_) {
    // Awaited in a statement of its own: g++ 12 miscompiled it as an if's condition here.
    const boost::system::error_code ec = co_await wake_watch_->next();
    if (ec || done_) break;  // cancelled: the connection has stopped
    if (slept_past_idle_timeout()) break;
  }
}

// Everything before the feed opens shares one bound: handshake, confirmation, the control
// stream's grant, the request's write and the reply.
awaitable<void> QuicConnection::deadline_watch(std::shared_ptr<QuicConnection>) {
  using Clock = std::chrono::steady_clock;
  while (!done_ && deadline_.expiry() != Clock::time_point::max()) {
    auto [ec] = co_await deadline_.async_wait(AWAIT);
    if (!ec && !done_) close({ErrorKind::timeout, "timed out before the feed opened"});
  }
}

void QuicConnection::limit_deadline(std::chrono::steady_clock::time_point deadline) {
  if (deadline < deadline_.expiry()) deadline_.expires_at(deadline);
}

void QuicConnection::lift_deadline() {
  deadline_.expires_at(std::chrono::steady_clock::time_point::max());
}

// Packets that waited in the socket while the process was stopped or the machine slept
// would restart the idle timer of a connection that the server, silent towards us for
// longer than the idle time-out, has already forgotten (the time-out binds both ends).
// Time to say so at once and start afresh, before any packet or timer is handled.
bool QuicConnection::slept_past_idle_timeout() {
  if (!heard_.silent_too_long()) return false;
  // The silence passed without us, rather than without the server's answers, when the
  // machine slept or a timer of ours comes long after it was due (the process was stopped).
  const bool overdue = armed_expiry_ != 0 && armed_expiry_ != UINT64_MAX &&
                       now_ns() > armed_expiry_ + to_ns(LastHeard::SLEEP_NOTICED);
  fail({heard_.slept() || overdue ? ErrorKind::lost_on_waking : ErrorKind::ended,
        "no word from the server for longer than the idle time-out"});
  return true;
}

void QuicConnection::on_datagram(std::size_t size) {
  if (sender_ != remote_) return;  // not our server
  if (slept_past_idle_timeout()) return;
  ngtcp2_pkt_info pi{};
  int rv = ngtcp2_conn_read_pkt(conn_, &path_, &pi, rx_.data(), size, now_ns());
  if (rv == 0) {
    heard_.heard();
    return;
  }
  if (rv == NGTCP2_ERR_DRAINING) {
    closed_by_peer();
    return;
  }
  fail_with_liberr(rv, "QUIC receive");
}

// The peer's CONNECTION_CLOSE, in its words, or as the refusal it is before confirmation.
void QuicConnection::closed_by_peer() {
  const ngtcp2_ccerr* cc = ngtcp2_conn_get_ccerr(conn_);
  std::string reason(reinterpret_cast<const char*>(cc->reason), cc->reasonlen);
  Error error{confirmed_ ? ErrorKind::ended : ErrorKind::protocol,
                  "connection closed by peer (code " + std::to_string(cc->error_code) +
                      (reason.empty() ? ")" : "): " + reason)};
  if (auto refused = confirmed_ ? std::nullopt : refusal(*cc)) error = std::move(*refused);
  fail(std::move(error));
}

void QuicConnection::flush() {
  if (done_) return;
  ngtcp2_pkt_info pi{};
  auto ts = now_ns();
  auto max = ngtcp2_conn_get_path_max_tx_udp_payload_size(conn_);
  bool blocked = false;
  while (!done_) {
    bool writing = outgoing_ && !blocked;
    ngtcp2_vec vec{};
    std::int64_t sid = -1;
    std::uint32_t flags = 0;
    if (writing) {
      sid = outgoing_->stream_id;
      vec.base = reinterpret_cast<std::uint8_t*>(const_cast<char*>(outgoing_->data.data())) +
                 outgoing_->offset;
      vec.len = outgoing_->data.size() - outgoing_->offset;
      flags = NGTCP2_WRITE_STREAM_FLAG_MORE;
    }
    ngtcp2_ssize accepted = -1;
    auto n = ngtcp2_conn_writev_stream(conn_, nullptr, &pi, tx_.data(), max, &accepted, flags, sid,
                                       writing ? &vec : nullptr, writing ? 1 : 0, ts);
    if (writing && accepted > 0) {
      outgoing_->offset += accepted;
      if (outgoing_->offset == outgoing_->data.size()) {
        outgoing_.reset();
        notify();
      }
    }
    if (n == NGTCP2_ERR_WRITE_MORE) continue;
    if (n == NGTCP2_ERR_STREAM_DATA_BLOCKED) {
      blocked = true;
      continue;
    }
    if (n == NGTCP2_ERR_STREAM_SHUT_WR || n == NGTCP2_ERR_STREAM_NOT_FOUND) {
      write_error_ = Error(std::string("QUIC write: ") + ngtcp2_strerror(static_cast<int>(n)));
      outgoing_.reset();
      notify();
      continue;
    }
    if (n == NGTCP2_ERR_DRAINING) {
      closed_by_peer();
      return;
    }
    if (n < 0) {
      fail_with_liberr(static_cast<int>(n), "QUIC send");
      return;
    }
    if (n == 0) break;
    if (!send_packet(static_cast<std::size_t>(n))) return;
  }
  ngtcp2_conn_update_pkt_tx_time(conn_, ts);
  arm_timer();
}

void QuicConnection::schedule_flush() {
  // Several requests before the posted flush runs share that one flush. Posting is needed because
  // callbacks run inside ngtcp2 calls, where packets must not be written; the captured pointer
  // keeps the connection alive until then.
  if (flush_posted_ || done_) return;
  flush_posted_ = true;
  asio::post(ex_, [self = shared_from_this()] {
    self->flush_posted_ = false;
    self->flush();
  });
}

bool QuicConnection::send_packet(std::size_t size) {
  boost::system::error_code ec;
  socket_.send_to(asio::buffer(tx_.data(), size), remote_, 0, ec);
  // A full socket buffer is a lost packet: the transport retransmits.
  if (ec && ec != asio::error::would_block && !ignored_icmp_error(ec)) {
    fail(classify(ec, "UDP send"));
    return false;
  }
  return true;
}

// An ICMP error (port or host unreachable) ends an attempt that has no connection yet: the
// next address is tried at once. Once the handshake is confirmed it is ignored, since anyone
// on the path can forge one; the keep-alive and the idle time-out judge the connection then.
bool QuicConnection::ignored_icmp_error(const boost::system::error_code& ec) const {
  return confirmed_ && (ec == asio::error::connection_refused ||
                        ec == asio::error::host_unreachable || ec == asio::error::network_unreachable);
}

void QuicConnection::arm_timer() {
  auto expiry = ngtcp2_conn_get_expiry(conn_);
  // Re-arming cancels the pending wait; skip it when nothing changed.
  if (expiry == armed_expiry_) return;
  armed_expiry_ = expiry;
  // ngtcp2 returns UINT64_MAX when no timer is needed. It would not fit the clock's signed
  // nanosecond count, so the farthest time point stands in for it.
  if (expiry == UINT64_MAX) {
    timer_.expires_at(asio::steady_timer::time_point::max());
  } else {
    timer_.expires_at(asio::steady_timer::time_point(std::chrono::nanoseconds(expiry)));
  }
}

void QuicConnection::fail(Error error) {
  if (done_) return;
  done_ = true;
  error_ = std::move(error);
  boost::system::error_code ignored;
  socket_.close(ignored);
  timer_.cancel();
  deadline_.cancel();
  if (wake_watch_) wake_watch_->cancel();
  notify();
}

void QuicConnection::fail_with_liberr(int rv, std::string_view what) {
  Error error{ErrorKind::protocol, std::string(what) + ": " + ngtcp2_strerror(rv)};
  if (rv == NGTCP2_ERR_CRYPTO) {
    const int alert = ngtcp2_conn_get_tls_alert(conn_);
    error.message += " (TLS alert " + std::to_string(alert) + ")";
    if (auto named = alert_failure(static_cast<std::uint64_t>(alert))) error = std::move(*named);
  }
  if (rv == NGTCP2_ERR_CRYPTO_BUFFER_EXCEEDED)
    error = {ErrorKind::handshake_too_large, "crypto buffer exceeded"};
  if (rv == NGTCP2_ERR_IDLE_CLOSE) error = {ErrorKind::timeout, "connection timed out"};
  if (rv == NGTCP2_ERR_HANDSHAKE_TIMEOUT) error = {ErrorKind::timeout, "handshake timed out"};
  // Tell the peer why, unless the connection is gone by the library's own timers.
  if (rv != NGTCP2_ERR_IDLE_CLOSE && rv != NGTCP2_ERR_HANDSHAKE_TIMEOUT) {
    ngtcp2_ccerr cc;
    ngtcp2_ccerr_default(&cc);
    ngtcp2_ccerr_set_liberr(&cc, rv, nullptr, 0);
    send_close(cc);
  }
  fail(std::move(error));
}

void QuicConnection::close(Error reason) {
  if (done_) return;
  ngtcp2_ccerr cc;
  ngtcp2_ccerr_default(&cc);
  send_close(cc);
  fail(std::move(reason));
}

// Tells the peer why we stop, when there is a connection that has not yet said or heard so.
// An attempt may end before its connection exists (no socket, no route).
void QuicConnection::send_close(const ngtcp2_ccerr& cc) {
  if (conn_ == nullptr || ngtcp2_conn_in_closing_period(conn_) ||
      ngtcp2_conn_in_draining_period(conn_))
    return;
  ngtcp2_pkt_info pi{};
  auto n =
      ngtcp2_conn_write_connection_close(conn_, nullptr, &pi, tx_.data(), tx_.size(), &cc, now_ns());
  if (n > 0) send_packet(static_cast<std::size_t>(n));
}

// ---- streams ---------------------------------------------------------------------------

awaitable<Result<std::int64_t>> QuicConnection::open_bidi_stream() {
  for (;;) {
    if (done_) co_return ended_error();
    std::int64_t id = -1;
    int rv = ngtcp2_conn_open_bidi_stream(conn_, &id, nullptr);
    if (rv == 0) {
      // Creates the empty entry that read_exact looks up; without it, a read before the first
      // reply byte would report the stream as gone.
      streams_[id];
      co_return id;
    }
    // The server allows no further stream at present. Any other error is final; this one is tried
    // again after the next change.
    if (rv != NGTCP2_ERR_STREAM_ID_BLOCKED) co_return Error(ngtcp2_strerror(rv));
    co_await wait_change();
  }
}

awaitable<Status> QuicConnection::write_all(std::int64_t stream_id, std::string_view data) {
  while (outgoing_ && !done_) co_await wait_change();
  if (done_) co_return ended_error();
  // ngtcp2 does not copy stream data and may read it again to retransmit, so the bytes must
  // outlast this call and the caller's buffer.
  kept_.emplace_back(data);
  outgoing_ = Outgoing{stream_id, kept_.back()};
  flush();
  while (outgoing_ && !done_) co_await wait_change();
  // An empty outgoing_ means that ngtcp2 took every byte or gave up on the stream, which
  // write_error_ tells apart. It does not mean that the peer has received them.
  if (done_) co_return ended_error();
  if (write_error_) co_return *write_error_;
  co_return ok_status();
}

awaitable<Status> QuicConnection::read_exact(std::int64_t stream_id, std::span<char> out) {
  std::size_t copied = 0;
  auto progress = std::chrono::steady_clock::now();
  while (copied < out.size()) {
    auto it = streams_.find(stream_id);
    if (it == streams_.end()) co_return Error("stream is gone");
    StreamState& s = it->second;
    std::size_t avail = s.data.size() - s.pos;
    if (avail > 0) {
      std::size_t take = std::min(avail, out.size() - copied);
      std::memcpy(out.data() + copied, s.data.data() + s.pos, take);
      s.pos += take;
      copied += take;
      if (s.pos == s.data.size()) {
        s.data.clear();
        s.pos = 0;
      }
      return_credit(stream_id, take);
      progress = std::chrono::steady_clock::now();
      continue;
    }
    if (done_) co_return ended_error();
    if (s.broken) co_return Error("stream reset by peer");
    if (s.fin) co_return Error("stream ended");
    const auto stalled_at = progress + stall_timeout_;
    const bool overdue = std::chrono::steady_clock::now() >= stalled_at;
    if (overdue && later_streams_wait(stream_id)) {
      close({ErrorKind::protocol, "a message stream stalled while later ones waited"});
      co_return ended_error();
    }
    flush();  // the credit just returned may be what the peer is waiting for
    co_await wait_change(overdue ? std::chrono::steady_clock::time_point::max() : stalled_at);
  }
  co_return ok_status();
}

awaitable<Result<std::int64_t>> QuicConnection::accept_uni_stream() {
  for (;;) {
    // Tested first, so once the connection has ended, streams still buffered are not handed out.
    if (done_) co_return ended_error();
    // Waits for exactly the next id even if a later stream is already here, which keeps messages
    // in the order the server opened their streams. QUIC uses the two low bits of an id for its
    // type, so server-opened unidirectional streams are 3, 7, 11 and so on.
    if (streams_.contains(next_uni_)) {
      auto id = next_uni_;
      next_uni_ += 4;
      co_return id;
    }
    co_await wait_change();
  }
}

bool QuicConnection::next_uni_stream_arrived() const {
  const auto it = streams_.find(next_uni_);
  return it != streams_.end() && it->second.fin;
}

bool QuicConnection::later_streams_wait(std::int64_t stream_id) const {
  // Relies on streams_ being ordered by id: a higher id of the same type was opened later.
  for (auto it = streams_.upper_bound(stream_id); it != streams_.end(); ++it)
    if (is_remote_uni(it->first)) return true;
  return false;
}

void QuicConnection::release_stream(std::int64_t stream_id) {
  auto it = streams_.find(stream_id);
  if (it == streams_.end()) return;
  StreamState& s = it->second;
  if (!done_) {
    // Returns connection credit for the bytes nobody read. With 1000 received and 400 read,
    // return_credit has given back 400 and this gives back 600; without it, dropped messages would
    // slowly use up the shared window.
    ngtcp2_conn_extend_max_offset(conn_, s.data.size() - s.pos);
    // Asks the peer to stop sending on a stream that is still open; a closed one is no longer
    // known to ngtcp2.
    if (!s.closed) ngtcp2_conn_shutdown_stream_read(conn_, 0, stream_id, 0);
    // A stream the transport never announced had its credit given back by the transport.
    if (is_remote_uni(stream_id) && s.opened) ngtcp2_conn_extend_max_streams_uni(conn_, 1);
  }
  if (s.closed || done_) {
    streams_.erase(it);
  } else {
    // The entry stays as a marker until on_stream_close erases it, so that late data is discarded
    // and not buffered. Its text is freed now.
    s.released = true;
    s.data = std::string();
    s.pos = 0;
  }
  schedule_flush();
}

void QuicConnection::return_credit(std::int64_t stream_id, std::size_t bytes) {
  if (done_) return;
  // Credit is given back only as the reader consumes data, at both levels, so a slow reader holds
  // the server back and buffering stays bounded by the windows.
  ngtcp2_conn_extend_max_stream_offset(conn_, stream_id, bytes);
  ngtcp2_conn_extend_max_offset(conn_, bytes);
  schedule_flush();
}

// The state of a stream that data arrived on; nullptr when the reader is done with it.
QuicConnection::StreamState* QuicConnection::stream_for_data(std::int64_t id) {
  // An id below next_uni_ has already been handed out, so a missing entry means the reader has
  // finished with it. Creating a new one here would leave an entry that nobody accepts or
  // releases.
  if (is_remote_uni(id) && id < next_uni_) {
    auto it = streams_.find(id);
    return it == streams_.end() || it->second.released ? nullptr : &it->second;
  }
  // Creates the entry on first sight, since data may arrive for a stream the reader has not
  // reached yet.
  return &streams_[id];
}

// ---- callbacks -------------------------------------------------------------------------

ngtcp2_conn* QuicConnection::get_conn(ngtcp2_crypto_conn_ref* ref) {
  return static_cast<QuicConnection*>(ref->user_data)->conn_;
}

int QuicConnection::on_recv_stream_data(ngtcp2_conn* conn, std::uint32_t flags, std::int64_t id,
                                        std::uint64_t, const std::uint8_t* data, std::size_t len,
                                        void* user, void*) {
  auto* self = static_cast<QuicConnection*>(user);
  StreamState* s = self->stream_for_data(id);
  if (s == nullptr) {  // nobody will read it: give the window back at once
    ngtcp2_conn_extend_max_offset(conn, len);
    ngtcp2_conn_extend_max_stream_offset(conn, id, len);
    return 0;
  }
  // Copied because ngtcp2's buffer is valid only during the callback. The window is not extended
  // here; read_exact does that through return_credit.
  s->data.append(reinterpret_cast<const char*>(data), len);
  if (flags & NGTCP2_STREAM_DATA_FLAG_FIN) s->fin = true;
  self->notify();
  return 0;
}

int QuicConnection::on_stream_open(ngtcp2_conn*, std::int64_t id, void* user) {
  auto* self = static_cast<QuicConnection*>(user);
  // Remembers that ngtcp2 announced the stream, which decides whether release_stream grants the
  // server another one.
  if (StreamState* s = self->stream_for_data(id)) s->opened = true;
  self->notify();
  return 0;
}

int QuicConnection::on_stream_close(ngtcp2_conn*, std::uint32_t, std::int64_t id,
                                    std::uint64_t, void* user, void*) {
  auto* self = static_cast<QuicConnection*>(user);
  // No stream credit here: the stream's data may still wait for the reader (see release_stream).
  if (auto it = self->streams_.find(id); it != self->streams_.end()) {
    StreamState& s = it->second;
    if (s.released) {
      self->streams_.erase(it);
    } else {
      s.closed = true;
      // Closed without its final byte, so the message is cut short; read_exact still serves what
      // is buffered, then reports the reset.
      if (!s.fin) s.broken = true;
    }
  } else if (!self->is_remote_uni(id) || id >= self->next_uni_) {
    // Closed before any data: still a stream the reader must see, and drop, in turn.
    StreamState& s = self->streams_[id];
    // Without this entry accept_uni_stream would wait for the id for good and block every later
    // stream. opened stays false, so release_stream grants no extra stream for it.
    s.closed = true;
    s.broken = true;
  }
  self->notify();
  return 0;
}

int QuicConnection::on_stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t, std::uint64_t,
                                    void* user, void*) {
  auto* self = static_cast<QuicConnection*>(user);
  // Only marks the stream; bytes received before the reset stay readable.
  if (StreamState* s = self->stream_for_data(id)) s->broken = true;
  self->notify();
  return 0;
}

int QuicConnection::on_handshake_confirmed(ngtcp2_conn*, void* user) {
  auto* self = static_cast<QuicConnection*>(user);
  // Lets connect return, and from now on changes how ICMP errors and a close by the peer are
  // judged.
  self->confirmed_ = true;
  self->notify();
  return 0;
}

int QuicConnection::on_extend_max_stream_data(ngtcp2_conn*, std::int64_t, std::uint64_t, void* user,
                                              void*) {
  // The peer has widened a stream's window, so a write that flush left blocked can go on.
  static_cast<QuicConnection*>(user)->schedule_flush();
  return 0;
}

void QuicConnection::on_rand(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*) {
  gnutls_rnd(GNUTLS_RND_RANDOM, dest, len);
}

int QuicConnection::on_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token,
                                         std::size_t cidlen, void*) {
  std::uint8_t bytes[NGTCP2_MAX_CIDLEN];
  // A failing random generator makes the ngtcp2 call that asked for the id fail, rather than
  // letting predictable ids or reset tokens out.
  if (gnutls_rnd(GNUTLS_RND_RANDOM, bytes, cidlen) != 0) return NGTCP2_ERR_CALLBACK_FAILURE;
  ngtcp2_cid_init(cid, bytes, cidlen);
  if (gnutls_rnd(GNUTLS_RND_RANDOM, token, NGTCP2_STATELESS_RESET_TOKENLEN) != 0)
    return NGTCP2_ERR_CALLBACK_FAILURE;
  return 0;
}

}  // namespace tickvane::feed
