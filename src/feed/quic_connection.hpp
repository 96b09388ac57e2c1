#pragma once
// One client QUIC connection (ngtcp2 + GnuTLS) over its own UDP socket, driven from Asio.
// Every member runs on the executor given to connect(), which must be a strand: ngtcp2
// connections are not thread-safe.
#include <gnutls/gnutls.h>
#include <ngtcp2/ngtcp2.h>
#include <ngtcp2/ngtcp2_crypto.h>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/udp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <array>
#include <chrono>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.hpp"
#include "feed/feed_error.hpp"
#include "feed/feed_options.hpp"
#include "feed/last_heard.hpp"
#include "feed/wake_watch.hpp"
#include "feed/quic_framing.hpp"

namespace tickvane::feed {

inline constexpr std::string_view QUIC_ALPN = "vantorlex-scanner";
// The credit the server starts with, per stream and for the whole connection (the library's
// defaults are all zero, which would let the server send nothing at all).
inline constexpr std::uint64_t QUIC_STREAM_WINDOW = 1280 * 1024;
inline constexpr std::uint64_t QUIC_CONNECTION_WINDOW = 15 * 1024 * 1024;

class ClosingQuicConnection;

class QuicConnection : public std::enable_shared_from_this<QuicConnection> {
 public:
  // Opens a UDP socket of `remote`'s family (bound to that family's wildcard address and
  // connected to `remote`, so that a refusal shows), connects with `host` as the server name
  // and waits until the handshake is confirmed. The connection fails at `deadline` unless
  // lift_deadline() is called before; cancelling the wait closes it.
  static boost::asio::awaitable<Result<ClosingQuicConnection>> connect(
      boost::asio::ip::udp::endpoint remote, std::string host, FeedOptions options,
      std::chrono::steady_clock::time_point deadline);

  QuicConnection(boost::asio::any_io_executor ex, boost::asio::ip::udp::endpoint remote);
  ~QuicConnection();
  QuicConnection(const QuicConnection&) = delete;
  QuicConnection& operator=(const QuicConnection&) = delete;

  boost::asio::awaitable<Result<std::int64_t>> open_bidi_stream();
  // Hands all of `data` to the transport (not waiting for acknowledgement).
  boost::asio::awaitable<Status> write_all(std::int64_t stream_id, std::string_view data);
  // Fails the whole connection when the stream brings no byte for options.stall_timeout
  // while streams opened after it wait: the feed is stuck behind it.
  boost::asio::awaitable<Status> read_exact(std::int64_t stream_id, std::span<char> out);
  // The next server-opened unidirectional stream, in stream-id order, or the connection's error.
  boost::asio::awaitable<Result<std::int64_t>> accept_uni_stream();
  // Drops what is buffered and what may still come, asks the peer to stop sending, and
  // only then lets the peer open one more stream: at most the configured number of
  // streams wait unread, however many the peer would like to open.
  void release_stream(std::int64_t stream_id);
  // The connection fails at `deadline` if that is sooner than the bound it has.
  void limit_deadline(std::chrono::steady_clock::time_point deadline);
  // True when the next stream accept_uni_stream() gives has arrived in whole.
  bool next_uni_stream_arrived() const;
  // The feed is open: no deadline from now on.
  void lift_deadline();
  // Sends CONNECTION_CLOSE when still open and stops all I/O, ending every wait with
  // `reason`. Idempotent.
  void close(Error reason = {ErrorKind::ended, "connection closed"});
  // Why the connection ended, once it has; stream operations report only the words.
  const std::optional<Error>& failure() const { return error_; }

 private:
  struct StreamState {
    std::string data;  // received bytes; [pos, size) not yet read
    std::size_t pos = 0;
    bool fin = false;       // every byte has arrived
    bool broken = false;    // reset by the peer, or closed before its end
    bool closed = false;    // the transport is done with it
    bool released = false;  // the reader is done with it
    bool opened = false;    // announced by the transport, which then leaves its credit to us
  };
  struct Outgoing {
    std::int64_t stream_id;
    std::string_view data;  // into kept_
    std::size_t offset = 0;
  };

  Status setup(const std::string& host, const FeedOptions& options);
  Status open_socket();
  Status setup_tls(const std::string& host, std::string_view roots_pem);
  Error ended_error() const { return *error_; }
  boost::asio::awaitable<void> receive_loop(std::shared_ptr<QuicConnection> self);
  boost::asio::awaitable<void> timer_loop(std::shared_ptr<QuicConnection> self);
  boost::asio::awaitable<void> wake_loop(std::shared_ptr<QuicConnection> self);
  boost::asio::awaitable<void> deadline_watch(std::shared_ptr<QuicConnection> self);
  // Until something changes, or until `until` passes.
  boost::asio::awaitable<void> wait_change(
      std::chrono::steady_clock::time_point until = std::chrono::steady_clock::time_point::max());
  bool later_streams_wait(std::int64_t stream_id) const;
  bool slept_past_idle_timeout();
  void notify();
  void on_datagram(std::size_t size);
  void closed_by_peer();
  void flush();
  void schedule_flush();
  bool send_packet(std::size_t size);
  bool ignored_icmp_error(const boost::system::error_code& ec) const;
  void arm_timer();
  void fail(Error error);
  void fail_with_liberr(int rv, std::string_view what);
  void send_close(const ngtcp2_ccerr& cc);
  void return_credit(std::int64_t stream_id, std::size_t bytes);
  bool is_remote_uni(std::int64_t id) const { return (id & 0x3) == 0x3; }
  StreamState* stream_for_data(std::int64_t id);

  static ngtcp2_conn* get_conn(ngtcp2_crypto_conn_ref* ref);
  static int on_recv_stream_data(ngtcp2_conn*, std::uint32_t flags, std::int64_t id,
                                 std::uint64_t offset, const std::uint8_t* data, std::size_t len,
                                 void* user, void* stream_user);
  static int on_stream_open(ngtcp2_conn*, std::int64_t id, void* user);
  static int on_stream_close(ngtcp2_conn*, std::uint32_t flags, std::int64_t id,
                             std::uint64_t code, void* user, void* stream_user);
  static int on_stream_reset(ngtcp2_conn*, std::int64_t id, std::uint64_t final_size,
                             std::uint64_t code, void* user, void* stream_user);
  static int on_handshake_confirmed(ngtcp2_conn*, void* user);
  static int on_extend_max_stream_data(ngtcp2_conn*, std::int64_t id, std::uint64_t max_data,
                                       void* user, void* stream_user);
  static void on_rand(std::uint8_t* dest, std::size_t len, const ngtcp2_rand_ctx*);
  static int on_new_connection_id(ngtcp2_conn*, ngtcp2_cid* cid, std::uint8_t* token,
                                  std::size_t cidlen, void* user);

  boost::asio::any_io_executor ex_;
  boost::asio::ip::udp::socket socket_;
  boost::asio::steady_timer timer_;  // ngtcp2's expiry
  boost::asio::steady_timer wake_;   // wakes the one waiting reader
  boost::asio::steady_timer deadline_;  // until the feed is open
  boost::asio::ip::udp::endpoint remote_;
  boost::asio::ip::udp::endpoint sender_;
  sockaddr_storage local_sa_{};
  sockaddr_storage remote_sa_{};
  ngtcp2_path path_{};
  ngtcp2_crypto_conn_ref conn_ref_{};
  std::shared_ptr<gnutls_certificate_credentials_st> cred_;  // shared by every attempt
  gnutls_session_t session_ = nullptr;
  ngtcp2_conn* conn_ = nullptr;
  // What the server's certificate must be valid for; GnuTLS keeps pointers to these.
  std::string verify_host_;
  std::array<gnutls_typed_vdata_st, 2> verify_data_{};
  std::chrono::milliseconds stall_timeout_{};

  std::vector<std::uint8_t> rx_;
  std::vector<std::uint8_t> tx_;
  std::map<std::int64_t, StreamState> streams_;
  std::int64_t next_uni_ = 3;  // server-initiated unidirectional ids: 3, 7, 11, ...
  std::deque<std::string> kept_;  // sent stream data must outlive the connection's use of it
  std::optional<Outgoing> outgoing_;
  std::optional<Error> write_error_;
  ngtcp2_tstamp armed_expiry_ = 0;
  LastHeard heard_;
  std::optional<WakeWatch> wake_watch_;  // the machine woke or the clock was set
  bool confirmed_ = false;
  bool flush_posted_ = false;
  bool done_ = false;
  std::optional<Error> error_;
};

// The one owner of a connection: its own I/O keeps it alive, so dropping the owner closes
// it. An attempt that ends, or loses the race between addresses, lets it go this way.
class ClosingQuicConnection {
 public:
  explicit ClosingQuicConnection(std::shared_ptr<QuicConnection> conn) : conn_(std::move(conn)) {}
  ClosingQuicConnection(ClosingQuicConnection&&) noexcept = default;
  ClosingQuicConnection& operator=(ClosingQuicConnection&&) = delete;
  ~ClosingQuicConnection() {
    if (conn_) conn_->close();
  }
  const std::shared_ptr<QuicConnection>& get() const { return conn_; }
  QuicConnection* operator->() const { return conn_.get(); }

 private:
  std::shared_ptr<QuicConnection> conn_;
};

// The receiving side of one stream of a connection.
class QuicStreamSource final : public ByteSource {
 public:
  QuicStreamSource(std::shared_ptr<QuicConnection> conn, std::int64_t id)
      : conn_(std::move(conn)), id_(id) {}
  boost::asio::awaitable<Status> read_exact(std::span<char> out) override {
    return conn_->read_exact(id_, out);
  }

 private:
  std::shared_ptr<QuicConnection> conn_;
  std::int64_t id_;
};

}  // namespace tickvane::feed
