// The kind a failed TLS operation is filed under, by OpenSSL's reason.
#include "feed/feed_error.hpp"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/ssl/error.hpp>

namespace tickvane::feed {
namespace {

boost::system::error_code ssl_error(int reason) {
  return {static_cast<int>(ERR_PACK(ERR_LIB_SSL, 0, reason)), boost::asio::error::get_ssl_category()};
}

TEST(Classify, TlsFailuresThatRetryingCannotMendHaveTheirOwnKinds) {
  struct Case {
    int reason;
    ErrorKind kind;
  } cases[] = {
      {SSL_R_CERTIFICATE_VERIFY_FAILED, ErrorKind::certificate},
      {SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED, ErrorKind::client_certificate},
      {SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE, ErrorKind::tls_refused},
      {SSL_R_TLSV1_ALERT_PROTOCOL_VERSION, ErrorKind::tls_refused},
      {SSL_R_TLSV1_ALERT_INSUFFICIENT_SECURITY, ErrorKind::tls_refused},
      {SSL_R_EXCESSIVE_MESSAGE_SIZE, ErrorKind::handshake_too_large},
      {SSL_R_WRONG_VERSION_NUMBER, ErrorKind::protocol},
      {SSL_R_TLSV1_ALERT_INTERNAL_ERROR, ErrorKind::protocol},
  };
  for (const auto& c : cases) {
    const Error error = classify(ssl_error(c.reason), "TLS handshake");
    EXPECT_EQ(error.kind, c.kind) << error.message;
    EXPECT_EQ(error.message.rfind("TLS handshake: ", 0), 0u) << error.message;
  }
}

}  // namespace
}  // namespace tickvane::feed
