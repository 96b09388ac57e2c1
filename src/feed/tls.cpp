/*
 * Builds the context one setting at a time and returns an Error at the first that fails, so no
 * caller gets a half-configured one.
 */
#include "feed/tls.hpp"

#include <openssl/ssl.h>

#include <boost/asio/buffer.hpp>

namespace tickvane::feed {

namespace ssl = boost::asio::ssl;

Result<ssl::context> make_client_tls_context(std::string_view roots_pem) {
  ssl::context ctx(ssl::context::tls_client);
  if (SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION) != 1)
    return Error("cannot restrict TLS to version 1.2 and later");
  boost::system::error_code ec;
  ctx.add_certificate_authority(boost::asio::buffer(roots_pem.data(), roots_pem.size()), ec);
  if (ec) return Error("cannot load the trusted root certificates: " + ec.message());
  // Without this mode an OpenSSL client carries on with a peer whose certificate fails the check.
  ctx.set_verify_mode(ssl::verify_peer, ec);
  if (ec) return Error("cannot require peer verification: " + ec.message());
  return ctx;
}

}  // namespace tickvane::feed
