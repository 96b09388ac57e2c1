#include "feed/byte_stream.hpp"

#include <openssl/ssl.h>

#include <boost/asio/as_tuple.hpp>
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

}  // namespace

ByteStream plain_byte_stream(beast::tcp_stream tcp) {
  return ByteStream(std::make_unique<StreamTransport<beast::tcp_stream>>(std::move(tcp)));
}

asio::awaitable<FeedResult<ByteStream>> tls_byte_stream(beast::tcp_stream tcp, std::string host,
                                                        std::string_view roots_pem) {
  auto ctx = make_client_tls_context(roots_pem);
  if (!ctx) co_return FeedError{Failure::certificate, ctx.error().message};
  auto transport = std::make_unique<StreamTransport<TlsStream>>(std::move(tcp), *ctx);
  TlsStream& tls = transport->stream();
  // Server name indication is for DNS names only.
  if (!is_ip_literal(host) && SSL_set_tlsext_host_name(tls.native_handle(), host.c_str()) != 1)
    co_return FeedError{Failure::protocol, "cannot set the TLS server name"};
  tls.set_verify_callback(ssl::host_name_verification(host));
  auto [ec] = co_await tls.async_handshake(ssl::stream_base::client,
                                           asio::as_tuple(asio::use_awaitable));
  if (ec) co_return classify(ec, "TLS handshake");
  co_return ByteStream(std::move(transport));
}

}  // namespace tickvane::feed
