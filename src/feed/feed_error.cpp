#include "feed/feed_error.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/error.hpp>

namespace tickvane::feed {

namespace asio = boost::asio;

std::string_view failure_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::other: return "other";
    case ErrorKind::key_refused: return "key_refused";
    case ErrorKind::refused: return "refused";
    case ErrorKind::connection_refused: return "connection_refused";
    case ErrorKind::name_not_found: return "name_not_found";
    case ErrorKind::unreachable: return "unreachable";
    case ErrorKind::certificate: return "certificate";
    case ErrorKind::client_certificate: return "client_certificate";
    case ErrorKind::tls_refused: return "tls_refused";
    case ErrorKind::handshake_too_large: return "handshake_too_large";
    case ErrorKind::protocol: return "protocol";
    case ErrorKind::timeout: return "timeout";
    case ErrorKind::ended: return "ended";
    case ErrorKind::lost_on_waking: return "lost_on_waking";
  }
  return "unknown";
}

namespace {

// The TLS failures that the next attempt would meet again until someone changes a setting.
ErrorKind tls_kind(int reason) {
  switch (reason) {
    case SSL_R_CERTIFICATE_VERIFY_FAILED: return ErrorKind::certificate;
    case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED: return ErrorKind::client_certificate;
    case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_TLSV1_ALERT_INSUFFICIENT_SECURITY: return ErrorKind::tls_refused;
    case SSL_R_EXCESSIVE_MESSAGE_SIZE: return ErrorKind::handshake_too_large;
    default: return ErrorKind::protocol;
  }
}

ErrorKind kind_of(const boost::system::error_code& ec) {
  if (ec == asio::error::timed_out || ec == boost::beast::error::timeout) return ErrorKind::timeout;
  if (ec == asio::error::connection_refused) return ErrorKind::connection_refused;
  if (ec.category() == asio::error::get_netdb_category()) return ErrorKind::name_not_found;
  if (ec.category() == asio::error::get_ssl_category())
    return tls_kind(ERR_GET_REASON(static_cast<unsigned long>(ec.value())));
  if (ec.category() == asio::ssl::error::get_stream_category()) return ErrorKind::protocol;
  if (ec == boost::beast::websocket::error::upgrade_declined) return ErrorKind::refused;
  if (ec.category() == boost::beast::websocket::make_error_code(
                           boost::beast::websocket::error::closed).category())
    return ErrorKind::protocol;
  // Resolution, connect and socket errors: nothing there to talk to.
  return ErrorKind::unreachable;
}

}  // namespace

Error classify(const boost::system::error_code& ec, std::string_view what) {
  return {kind_of(ec), std::string(what) + ": " + ec.message()};
}

}  // namespace tickvane::feed
