/*
 * Sorts failures into the ErrorKind and short text that callers act on and show. An error code
 * enters through classify, which takes its kind from kind_of; that tells the libraries apart by
 * error category and passes OpenSSL's reasons on to tls_kind. A reply in which a server refuses
 * goes through server_words instead. No state is kept between calls.
 */
#include "feed/feed_error.hpp"

#include <simdjson.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <boost/asio/error.hpp>
#include <boost/asio/ssl/error.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/websocket/error.hpp>

#include "base/utf8.hpp"

namespace tickvane::feed {

namespace asio = boost::asio;

std::string_view failure_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::other: return "other";
    case ErrorKind::key_refused: return "key_refused";
    case ErrorKind::refused: return "refused";
    case ErrorKind::rate_limited: return "rate_limited";
    case ErrorKind::unavailable: return "unavailable";
    case ErrorKind::not_tls: return "not_tls";
    case ErrorKind::connection_refused: return "connection_refused";
    case ErrorKind::name_not_found: return "name_not_found";
    case ErrorKind::lookup_failed: return "lookup_failed";
    case ErrorKind::no_network: return "no_network";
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
  // The switch has no default, so a compiler that checks enum switches can report a kind left out;
  // only a value outside the cases gets here.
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
    // The first bytes back were no TLS record: most often "HTTP/1.1 400", a plain server.
    case SSL_R_WRONG_VERSION_NUMBER: return ErrorKind::not_tls;
    default: return ErrorKind::protocol;
  }
}

// Single codes and whole categories are tested in turn, and the first match decides; a code that
// matches none is unreachable.
ErrorKind kind_of(const boost::system::error_code& ec) {
  if (ec == asio::error::timed_out || ec == boost::beast::error::timeout) return ErrorKind::timeout;
  if (ec == asio::error::connection_refused) return ErrorKind::connection_refused;
  if (ec == asio::error::network_unreachable) return ErrorKind::no_network;
  if (ec.category() == asio::error::get_netdb_category()) return ErrorKind::name_not_found;
  // The value packs OpenSSL's library and reason numbers together; tls_kind compares the reason
  // alone.
  if (ec.category() == asio::error::get_ssl_category())
    return tls_kind(ERR_GET_REASON(static_cast<unsigned long>(ec.value())));
  if (ec.category() == asio::ssl::error::get_stream_category()) return ErrorKind::protocol;
  // Shares its category with closed, so it must come before the category test below, which would
  // make it protocol.
  if (ec == boost::beast::websocket::error::upgrade_declined) return ErrorKind::refused;
  if (ec.category() == boost::beast::websocket::make_error_code(
                           boost::beast::websocket::error::closed).category())
    return ErrorKind::protocol;
  // Resolution, connect and socket errors: nothing there to talk to.
  return ErrorKind::unreachable;
}

}  // namespace

std::string server_words(std::string_view reply) {
  simdjson::dom::parser parser;
  simdjson::dom::element doc;
  std::string_view message;
  // simdjson's get returns an error code, false on success, hence the negations. The text found
  // lives in the parser's memory, so it is used before the parser goes.
  if (!parser.parse(reply.data(), reply.size()).get(doc) && doc.is_object() &&
      !doc["message"].get(message)) {
    // An empty or unprintable message falls through to the raw reply.
    if (std::string words = printable_line(message, SERVER_WORDS_LIMIT); !words.empty())
      return words;
  }
  return printable_line(reply, SERVER_WORDS_LIMIT);
}

// A refused connect with "connect" as `what` reads "connect: Connection refused" on Linux.
Error classify(const boost::system::error_code& ec, std::string_view what) {
  return {kind_of(ec), std::string(what) + ": " + ec.message()};
}

}  // namespace tickvane::feed
