#pragma once
// A connected byte stream, plain TCP or TLS over TCP, behind one type: the WebSocket
// layer above it is then compiled once, not once per transport (it is the slowest code
// of the build to compile).
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/any_completion_handler.hpp>
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/core/role.hpp>
#include <boost/beast/core/tcp_stream.hpp>

#include "feed/feed_error.hpp"

struct ssl_st;  // OpenSSL's SSL

namespace tickvane::feed {

class ByteStream {
 public:
  using executor_type = boost::asio::any_io_executor;
  using IoHandler =
      boost::asio::any_completion_handler<void(boost::beast::error_code, std::size_t)>;
  using DoneHandler = boost::asio::any_completion_handler<void(boost::beast::error_code)>;

  // One kind of connection: the TCP stream it runs on, its reads and writes, and the
  // end of a WebSocket session on it.
  class Transport {
   public:
    virtual ~Transport() = default;
    virtual boost::beast::tcp_stream& tcp() = 0;
    virtual void read_some(boost::asio::mutable_buffer buffer, IoHandler handler) = 0;
    virtual void write_some(std::vector<boost::asio::const_buffer> buffers, IoHandler handler) = 0;
    virtual void teardown(boost::beast::role_type role, DoneHandler handler) = 0;
    // Whether bytes read from the connection wait inside this layer (TLS records not yet
    // handed out); plain TCP keeps none.
    virtual bool holds_more() { return false; }
    // Plain TCP: its socket's bytes are the stream's, to be read from it directly.
    virtual bool plain() const { return false; }
  };

  // Reads of the connection take at least this much at once: all a busy feed brings in a
  // frame interval, in one read. The reservoir grows beyond it only to hold a larger frame.
  static constexpr std::size_t RESERVOIR_SIZE = 512 * 1024;

  explicit ByteStream(std::unique_ptr<Transport> transport) : t_(std::move(transport)) {}

  executor_type get_executor() { return t_->tcp().get_executor(); }
  // The TCP layer underneath, for its timeouts and to cut the connection.
  boost::beast::tcp_stream& tcp() { return t_->tcp(); }

  // Called when the WebSocket layer begins to end the session (a close frame either way,
  // or a frame it refuses), before it waits for the peer to drop TCP. Empty: none.
  void on_teardown(std::function<void()> hook) { on_teardown_ = std::move(hook); }

  // Beast's opening handshake reads here. A read may fill less than asked, so only the
  // first non-empty buffer is read into. Reads are served from the reservoir, and none
  // hands out anything past the end of the upgrade's answer: the frames that follow it
  // stay held for the frame reader.
  template <class MutableBuffers, class Token>
  auto async_read_some(const MutableBuffers& buffers, Token&& token) {
    return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
        [](auto handler, ByteStream* s, boost::asio::mutable_buffer b) {
          s->read_some(b, IoHandler(std::move(handler)));
        },
        token, this, first_buffer(buffers));
  }

  // What has been read from the connection and not consumed yet.
  std::string_view held() const { return {reservoir_.data() + begin_, end_ - begin_}; }
  void consume(std::size_t n) { begin_ += n; }
  // One read of the connection, after what is held, taking all it holds up to the room:
  // `wanted` bytes held in all, and no less than the reservoir's size. A plain connection
  // is read at once and waited on only when it holds nothing. Returns the bytes read.
  // Once a read has brought something, the socket counts as readable only when a
  // reservoir's worth waits in it (or it ends), until a read finds it empty: while the
  // feed is busy, what arrives between its reads wakes no thread.
  boost::asio::awaitable<std::pair<boost::beast::error_code, std::size_t>> fill(std::size_t wanted);

  // True when the connection holds no more than has been read: the next read will wait.
  // Costs a system call only over TLS, or after a read that took all it was offered.
  bool drained();

  template <class ConstBuffers, class Token>
  auto async_write_some(const ConstBuffers& buffers, Token&& token) {
    std::vector<boost::asio::const_buffer> list(boost::asio::buffer_sequence_begin(buffers),
                                                boost::asio::buffer_sequence_end(buffers));
    return boost::asio::async_initiate<Token, void(boost::beast::error_code, std::size_t)>(
        [](auto handler, Transport* t, std::vector<boost::asio::const_buffer> list) {
          t->write_some(std::move(list), IoHandler(std::move(handler)));
        },
        token, t_.get(), std::move(list));
  }

  // How the WebSocket layer ends a session and drops a connection (found by lookup
  // on the stream's type).
  template <class Handler>
  friend void async_teardown(boost::beast::role_type role, ByteStream& s, Handler&& handler) {
    if (s.on_teardown_) s.on_teardown_();
    // The end waits on the socket for the peer's last word (TLS's close_notify, TCP's end).
    s.set_low_water(false);
    s.t_->teardown(role, DoneHandler(std::forward<Handler>(handler)));
  }
  friend void beast_close_socket(ByteStream& s) { s.tcp().close(); }

 private:
  template <class MutableBuffers>
  static boost::asio::mutable_buffer first_buffer(const MutableBuffers& buffers) {
    auto end = boost::asio::buffer_sequence_end(buffers);
    for (auto it = boost::asio::buffer_sequence_begin(buffers); it != end; ++it)
      if (boost::asio::mutable_buffer b(*it); b.size() > 0) return b;
    return {};
  }

  void read_some(boost::asio::mutable_buffer b, IoHandler handler);
  // Copies what the reservoir holds, up to the size of `b` and the answer's end; returns how much.
  std::size_t take(boost::asio::mutable_buffer b);
  // How many of the next `n` held bytes belong to the upgrade's answer.
  std::size_t within_answer(std::size_t n);
  // The free space after what is held, made as fill() says.
  boost::asio::mutable_buffer room(std::size_t wanted);
  void filled(std::size_t asked, std::size_t n);
  void set_low_water(bool raised);

  std::unique_ptr<Transport> t_;
  std::function<void()> on_teardown_;
  std::vector<char> reservoir_;  // made at the first read
  std::size_t begin_ = 0, end_ = 0;  // what the reservoir holds still
  bool filled_ = false;  // the last read took all it was offered: there may be more
  int answer_end_matched_ = 0;  // of the blank line that ends the answer; 4: it has been read
  bool low_water_raised_ = false;
};

// A plain TCP connection.
ByteStream plain_byte_stream(boost::beast::tcp_stream tcp);

// What TLS keeps from one connection of a feed to the next: the trusted roots, loaded once,
// and the server's latest session ticket, so that a reconnect resumes the session (one round
// trip and no certificate check) instead of a full handshake. Used on one strand.
class TlsClient {
 public:
  // Fails when `roots_pem` holds no certificate or a malformed one.
  static Result<std::shared_ptr<TlsClient>> make(std::string_view roots_pem);
  ~TlsClient();
  TlsClient(const TlsClient&) = delete;
  TlsClient& operator=(const TlsClient&) = delete;

  // TLS over `tcp`, once the handshake is done under the deadline already set on `tcp`:
  // the server must prove `host` (a DNS name, also sent as the server name, or an
  // address) with a certificate chained to one of the roots. Offers the last session.
  boost::asio::awaitable<Result<ByteStream>> connect(boost::beast::tcp_stream tcp,
                                                         std::string host);
  // Whether the last connect() resumed a session.
  bool resumed() const { return resumed_; }
  // Whether the server asked the last connect() for a client certificate, which it never has:
  // a server that requires one ends the connection then, with an alert or without a word.
  bool certificate_asked() const { return certificate_asked_; }

  struct Impl;

 private:
  explicit TlsClient(std::unique_ptr<Impl> impl);
  static int on_certificate_asked(::ssl_st* tls, void* self);

  std::unique_ptr<Impl> impl_;
  bool resumed_ = false;
  bool certificate_asked_ = false;
};

}  // namespace tickvane::feed
