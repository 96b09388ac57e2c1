/*
 * Turns PEM root certificates into what each TLS library needs to verify a server: an OpenSSL
 * context through Asio, and GnuTLS credentials. Contexts are built anew for each call, while
 * shared_quic_credentials hands out one GnuTLS store per PEM text from a map behind a mutex.
 * check_trust_pem builds both kinds only to learn whether they load.
 */
#include "feed/tls.hpp"

#include <openssl/ssl.h>

#include <map>
#include <mutex>
#include <string>

#include <boost/asio/buffer.hpp>

namespace tickvane::feed {

namespace ssl = boost::asio::ssl;

namespace {

gnutls_datum_t datum_of(std::string_view text) {
  // The datum borrows the text, so `text` must outlive its use; the cast only satisfies GnuTLS's
  // non-const field.
  return {reinterpret_cast<unsigned char*>(const_cast<char*>(text.data())),
          static_cast<unsigned>(text.size())};
}

Result<std::shared_ptr<gnutls_certificate_credentials_st>> build_gnutls(std::string_view roots_pem) {
  gnutls_certificate_credentials_t cred = nullptr;
  if (int rv = gnutls_certificate_allocate_credentials(&cred); rv < 0)
    return Error(ErrorKind::protocol, std::string("TLS credentials: ") + gnutls_strerror(rv));
  // From here each return frees the credentials, the error returns below included.
  std::shared_ptr<gnutls_certificate_credentials_st> owned(cred, gnutls_certificate_free_credentials);
  const gnutls_datum_t roots = datum_of(roots_pem);
  // Returns the number of certificates read, or a negative error code, so zero needs its own check
  // below.
  const int added = gnutls_certificate_set_x509_trust_mem(cred, &roots, GNUTLS_X509_FMT_PEM);
  if (added < 0)
    return Error(ErrorKind::certificate, std::string("TLS root certificates: ") + gnutls_strerror(added));
  if (added == 0) return Error(ErrorKind::certificate, "no certificate found");
  return owned;
}

}  // namespace

Result<ssl::context> make_client_tls_context(std::string_view roots_pem) {
  ssl::context ctx(ssl::context::tls_client);
  if (SSL_CTX_set_min_proto_version(ctx.native_handle(), TLS1_2_VERSION) != 1)
    return Error("cannot restrict TLS to version 1.2 and later");
  boost::system::error_code ec;
  ctx.add_certificate_authority(boost::asio::buffer(roots_pem.data(), roots_pem.size()), ec);
  if (ec) return Error("cannot load the trusted root certificates: " + ec.message());
  // OpenSSL's default for a client is to carry on when verification fails; this makes the
  // handshake fail instead.
  ctx.set_verify_mode(ssl::verify_peer, ec);
  if (ec) return Error("cannot require peer verification: " + ec.message());
  return ctx;
}

Status check_trust_pem(std::string_view pem) {
  if (pem.find("-----BEGIN CERTIFICATE-----") == std::string_view::npos)
    return Error("holds no PEM certificate");
  if (auto openssl = make_client_tls_context(pem); !openssl) return openssl.error();
  // Calls build_gnutls directly, so a text that is merely being checked is not kept in the shared
  // map.
  if (auto gnutls = build_gnutls(pem); !gnutls) return gnutls.error();
  return ok_status();
}

Result<std::shared_ptr<gnutls_certificate_credentials_st>> shared_quic_credentials(
    std::string_view roots_pem) {
  // One store per distinct set of roots (the program has one; tests bring their own), kept
  // once built. A failure is not kept: the next attempt tries again and says why again.
  static std::mutex mutex;
  static std::map<std::string, std::shared_ptr<gnutls_certificate_credentials_st>, std::less<>> stores;
  // Held while building too, so callers arriving together with the same roots wait for one build
  // instead of each parsing them.
  std::lock_guard hold(mutex);
  if (auto it = stores.find(roots_pem); it != stores.end()) return it->second;
  auto built = build_gnutls(roots_pem);
  if (built) stores.emplace(std::string(roots_pem), *built);
  return built;
}

}  // namespace tickvane::feed
