#include "feed/byte_stream.hpp"

#include <openssl/ssl.h>
#include <sys/socket.h>

#include <algorithm>
#include <tuple>
#include <type_traits>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/websocket/ssl.hpp>
#include <boost/beast/websocket/teardown.hpp>

#include "feed/host_name.hpp"
#include "feed/tls.hpp"

namespace tickvane::feed {

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace ssl = asio::ssl;

// Works for a TCP stream and for TLS over one: both have a teardown that the
// WebSocket layer knows, found by lookup on the stream's type.
template <class Stream>
class StreamTransport final : public ByteStream::Transport {
 public:
  template <class... Args>
  explicit StreamTransport(Args&&... args) : s_(std::forward<Args>(args)...) {}

  Stream& stream() { return s_; }
  beast::tcp_stream& tcp() override { return beast::get_lowest_layer(s_); }
  void read_some(asio::mutable_buffer buffer, ByteStream::IoHandler handler) override {
    s_.async_read_some(buffer, bound(std::move(handler)));
  }
  void write_some(std::vector<asio::const_buffer> buffers, ByteStream::IoHandler handler) override {
    s_.async_write_some(std::move(buffers), bound(std::move(handler)));
  }
  void teardown(beast::role_type role, ByteStream::DoneHandler handler) override {
    using beast::websocket::async_teardown;
    async_teardown(role, s_, bound(std::move(handler)));
  }
  bool plain() const override { return std::is_same_v<Stream, beast::tcp_stream>; }
  bool holds_more() override {
    if constexpr (std::is_same_v<Stream, beast::tcp_stream>) {
      return false;
    } else {
      // A record decrypted in part, or ciphertext read from the socket and not yet
      // decrypted; failing those, what the socket itself holds.
      SSL* tls = s_.native_handle();
      if (SSL_has_pending(tls) == 1 || BIO_ctrl_pending(SSL_get_rbio(tls)) > 0) return true;
      beast::error_code unknown;
      return tcp().socket().available(unknown) > 0;
    }
  }

 private:
  // A type-erased handler's own executor cannot be asked for a non-blocking post (Boost
  // 1.81), which the streams need; the stream's executor is the one it stands for.
  template <class Handler>
  auto bound(Handler handler) {
    return asio::bind_executor(s_.get_executor(), std::move(handler));
  }

  Stream s_;
};

using TlsStream = ssl::stream<beast::tcp_stream>;

// A chain that does not verify says why in the verifier's words; one that verifies but
// names another host fails only the name check. After the server asked for a client
// certificate, whatever else ends the handshake is that.
Error handshake_failure(TlsStream& tls, const boost::system::error_code& ec,
                            bool certificate_asked) {
  Error error = classify(ec, "TLS handshake");
  if (certificate_asked && error.kind != ErrorKind::certificate) error.kind = ErrorKind::client_certificate;
  if (error.kind != ErrorKind::certificate) return error;
  const long result = SSL_get_verify_result(tls.native_handle());
  error.message = result == X509_V_OK ? "the name does not match"
                                      : X509_verify_cert_error_string(result);
  return error;
}

}  // namespace

bool ByteStream::drained() {
  if (t_->holds_more()) return false;
  if (!filled_) return true;
  // A read that took all it was offered (the end of a large message, say) may have left
  // nothing behind: only then is the socket asked.
  beast::error_code unknown;
  return tcp().socket().available(unknown) == 0;
}

std::size_t ByteStream::within_answer(std::size_t n) {
  static constexpr std::string_view END = "\r\n\r\n";
  for (std::size_t i = 0; i < n && answer_end_matched_ < 4; ++i) {
    const char c = reservoir_[begin_ + i];
    if (c == END[static_cast<std::size_t>(answer_end_matched_)])
      ++answer_end_matched_;
    else
      answer_end_matched_ = c == '\r' ? 1 : 0;
    if (answer_end_matched_ == 4) return i + 1;
  }
  return n;
}

std::size_t ByteStream::take(asio::mutable_buffer b) {
  const std::size_t n = within_answer(std::min(b.size(), end_ - begin_));
  std::copy_n(reservoir_.begin() + begin_, n, static_cast<char*>(b.data()));
  begin_ += n;
  return n;
}

asio::mutable_buffer ByteStream::room(std::size_t wanted) {
  const std::size_t held = end_ - begin_;
  const std::size_t size = std::max(wanted, RESERVOIR_SIZE);
  // A reservoir grown for one large frame is given back once that frame is done with.
  if (reservoir_.size() > size && held <= RESERVOIR_SIZE) {
    std::vector<char> smaller(size);
    std::copy(reservoir_.begin() + begin_, reservoir_.begin() + end_, smaller.begin());
    reservoir_.swap(smaller);
    begin_ = 0;
    end_ = held;
  }
  // What is held moves to the front only when the room after it would make a short read:
  // a large frame arriving piece by piece is not moved at every read.
  const std::size_t wanted_room = std::max(size - std::min(size, held), RESERVOIR_SIZE / 4);
  if (reservoir_.size() - end_ < wanted_room) {
    std::copy(reservoir_.begin() + begin_, reservoir_.begin() + end_, reservoir_.begin());
    begin_ = 0;
    end_ = held;
    reservoir_.resize(std::max(reservoir_.size(), held + wanted_room));
  }
  return asio::buffer(reservoir_.data() + end_, reservoir_.size() - end_);
}

void ByteStream::filled(std::size_t asked, std::size_t n) {
  filled_ = n == asked;
  end_ += n;
}

void ByteStream::read_some(asio::mutable_buffer b, IoHandler handler) {
  if (begin_ < end_ || b.size() == 0) {
    const std::size_t n = take(b);
    asio::post(get_executor(), [h = std::move(handler), n]() mutable { std::move(h)(beast::error_code(), n); });
    return;
  }
  // The read of the connection carries the caller's cancellation slot: a cancelled read
  // (the attempt ended, or closed to try again) must end the socket's own wait.
  const auto slot = asio::get_associated_cancellation_slot(handler);
  const asio::mutable_buffer into = room(0);
  t_->read_some(into, asio::bind_cancellation_slot(
                          slot, [this, b, asked = into.size(), h = std::move(handler)](
                                    beast::error_code ec, std::size_t n) mutable {
                            filled(asked, n);
                            std::move(h)(ec, take(b));
                          }));
}

void ByteStream::set_low_water(bool raised) {
  if (raised == low_water_raised_) return;
  const int bytes = raised ? static_cast<int>(RESERVOIR_SIZE) : 1;
  // Failing to set it costs wake-ups, nothing else.
  static_cast<void>(::setsockopt(tcp().socket().native_handle(), SOL_SOCKET, SO_RCVLOWAT, &bytes,
                                 sizeof bytes));
  low_water_raised_ = raised;
}

asio::awaitable<std::pair<beast::error_code, std::size_t>> ByteStream::fill(std::size_t wanted) {
  const asio::mutable_buffer into = room(wanted);
  beast::error_code ec;
  std::size_t n = 0;
  if (t_->plain()) {
    auto& socket = tcp().socket();
    if (!socket.non_blocking()) socket.non_blocking(true, ec);
    // A read without waiting takes what is there whatever the low-water mark says; only a
    // wait needs the mark down. While the feed is busy there is something at every read.
    if (!ec) n = socket.read_some(into, ec);
    if (ec == asio::error::would_block) set_low_water(false);
    while (ec == asio::error::would_block) {
      n = socket.read_some(into, ec);
      if (ec != asio::error::would_block) break;
      std::tie(ec) = co_await socket.async_wait(asio::socket_base::wait_read,
                                                asio::as_tuple(asio::use_awaitable));
      if (!ec) ec = asio::error::would_block;
    }
  } else {
    // The TLS layer may wait on the socket for a record, which needs the mark down.
    set_low_water(false);
    auto token = asio::as_tuple(asio::use_awaitable);
    std::tie(ec, n) = co_await asio::async_initiate<decltype(token), void(beast::error_code, std::size_t)>(
        [this, into](auto handler) { t_->read_some(into, IoHandler(std::move(handler))); }, token);
  }
  filled(into.size(), n);
  // Something came: the feed is busy, and until a read finds nothing the socket wakes no
  // thread for what arrives meanwhile; it is read at the next read.
  if (!ec) set_low_water(true);
  co_return std::pair{ec, n};
}

ByteStream plain_byte_stream(beast::tcp_stream tcp) {
  return ByteStream(std::make_unique<StreamTransport<beast::tcp_stream>>(std::move(tcp)));
}

// The context, and the session it last got from a server. OpenSSL hands a client its
// sessions through the new-session callback only (TLS 1.3 tickets come after the handshake;
// a TLS 1.2 server that resumes a session usually sends none, so the resumed one stays).
struct TlsClient::Impl {
  explicit Impl(ssl::context c) : ctx(std::move(c)) {}
  ~Impl() { keep(nullptr); }

  void keep(SSL_SESSION* session) {
    if (last != nullptr) SSL_SESSION_free(last);
    last = session;
  }
  static int index() {
    static const int i = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return i;
  }
  // A copy: OpenSSL marks the connection's own session unusable when the connection ends
  // without a close_notify, which is how a feed connection usually ends (the network, or
  // the server, went away). That says nothing against the ticket.
  static int on_new_session(SSL* tls, SSL_SESSION* session) {
    auto* self = static_cast<Impl*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(tls), index()));
    if (self != nullptr) self->keep(SSL_SESSION_dup(session));
    return 0;  // the library keeps its own
  }

  ssl::context ctx;
  SSL_SESSION* last = nullptr;
};

Result<std::shared_ptr<TlsClient>> TlsClient::make(std::string_view roots_pem) {
  auto ctx = make_client_tls_context(roots_pem);
  if (!ctx) return ctx.error();
  auto impl = std::make_unique<Impl>(std::move(*ctx));
  SSL_CTX* native = impl->ctx.native_handle();
  SSL_CTX_set_ex_data(native, Impl::index(), impl.get());
  SSL_CTX_set_session_cache_mode(native, SSL_SESS_CACHE_CLIENT | SSL_SESS_CACHE_NO_INTERNAL_STORE);
  SSL_CTX_sess_set_new_cb(native, &Impl::on_new_session);
  return std::shared_ptr<TlsClient>(new TlsClient(std::move(impl)));
}

TlsClient::TlsClient(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

TlsClient::~TlsClient() { SSL_CTX_set_ex_data(impl_->ctx.native_handle(), Impl::index(), nullptr); }

int TlsClient::on_certificate_asked(SSL*, void* self) {
  static_cast<TlsClient*>(self)->certificate_asked_ = true;
  return 1;  // go on without one
}

asio::awaitable<Result<ByteStream>> TlsClient::connect(beast::tcp_stream tcp, std::string host) {
  resumed_ = false;
  certificate_asked_ = false;
  auto transport = std::make_unique<StreamTransport<TlsStream>>(std::move(tcp), impl_->ctx);
  TlsStream& tls = transport->stream();
  // Server name indication is for DNS names only.
  if (!is_ip_literal(host) && SSL_set_tlsext_host_name(tls.native_handle(), host.c_str()) != 1)
    co_return Error{ErrorKind::protocol, "cannot set the TLS server name"};
  tls.set_verify_callback(ssl::host_name_verification(host));
  // A session the server no longer knows costs nothing: it answers with a full handshake.
  // The connection gets a copy: the end it marks unusable must not be the one kept.
  if (impl_->last != nullptr) {
    SSL_SESSION* offered = SSL_SESSION_dup(impl_->last);
    if (offered != nullptr) SSL_set_session(tls.native_handle(), offered);
    SSL_SESSION_free(offered);
  }
  SSL_set_cert_cb(tls.native_handle(), &TlsClient::on_certificate_asked, this);
  auto [ec] = co_await tls.async_handshake(ssl::stream_base::client,
                                           asio::as_tuple(asio::use_awaitable));
  SSL_set_cert_cb(tls.native_handle(), nullptr, nullptr);
  if (ec) co_return handshake_failure(tls, ec, certificate_asked_);
  resumed_ = SSL_session_reused(tls.native_handle()) == 1;
  co_return ByteStream(std::move(transport));
}

}  // namespace tickvane::feed
