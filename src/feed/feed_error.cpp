#include "feed/feed_error.hpp"

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/error.hpp>

namespace tickvane::feed {

namespace asio = boost::asio;

std::string_view failure_name(Failure kind) {
  switch (kind) {
    case Failure::other: return "other";
    case Failure::key_refused: return "key_refused";
    case Failure::refused: return "refused";
    case Failure::connection_refused: return "connection_refused";
    case Failure::name_not_found: return "name_not_found";
    case Failure::unreachable: return "unreachable";
    case Failure::certificate: return "certificate";
    case Failure::client_certificate: return "client_certificate";
    case Failure::tls_refused: return "tls_refused";
    case Failure::handshake_too_large: return "handshake_too_large";
    case Failure::protocol: return "protocol";
    case Failure::timeout: return "timeout";
    case Failure::ended: return "ended";
    case Failure::lost_on_waking: return "lost_on_waking";
  }
  return "unknown";
}

namespace {

// The TLS failures that the next attempt would meet again until someone changes a setting.
Failure tls_kind(int reason) {
  switch (reason) {
    case SSL_R_CERTIFICATE_VERIFY_FAILED: return Failure::certificate;
    case SSL_R_TLSV13_ALERT_CERTIFICATE_REQUIRED: return Failure::client_certificate;
    case SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE:
    case SSL_R_TLSV1_ALERT_PROTOCOL_VERSION:
    case SSL_R_TLSV1_ALERT_INSUFFICIENT_SECURITY: return Failure::tls_refused;
    case SSL_R_EXCESSIVE_MESSAGE_SIZE: return Failure::handshake_too_large;
    default: return Failure::protocol;
  }
}

Failure kind_of(const boost::system::error_code& ec) {
  if (ec == asio::error::timed_out || ec == boost::beast::error::timeout) return Failure::timeout;
  if (ec == asio::error::connection_refused) return Failure::connection_refused;
  if (ec.category() == asio::error::get_netdb_category()) return Failure::name_not_found;
  if (ec.category() == asio::error::get_ssl_category())
    return tls_kind(ERR_GET_REASON(static_cast<unsigned long>(ec.value())));
  if (ec.category() == asio::ssl::error::get_stream_category()) return Failure::protocol;
  if (ec == boost::beast::websocket::error::upgrade_declined) return Failure::refused;
  if (ec.category() == boost::beast::websocket::make_error_code(
                           boost::beast::websocket::error::closed).category())
    return Failure::protocol;
  // Resolution, connect and socket errors: nothing there to talk to.
  return Failure::unreachable;
}

}  // namespace

FeedError classify(const boost::system::error_code& ec, std::string_view what) {
  return {kind_of(ec), std::string(what) + ": " + ec.message()};
}

}  // namespace tickvane::feed
