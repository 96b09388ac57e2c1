// The kind a failed operation is filed under, and what a refusing server said.
#include "feed/feed_error.hpp"

#include <gtest/gtest.h>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include <string>

#include <boost/asio/ssl/error.hpp>

namespace tickvane::feed {
namespace {

// Checks two pure functions from tables of cases: classify, which turns an error code and the name
// of an operation into a kind and a message, and server_words, which cuts a server's reply down to
// one short line. The TLS codes are built by hand here, so no handshake is run.
boost::system::error_code ssl_error(int reason) {
  return {static_cast<int>(ERR_PACK(ERR_LIB_SSL, 0, reason)), boost::asio::error::get_ssl_category()};
}

// The last row is the contrast: an internal error alert from the server stays under the general
// protocol kind.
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
      {SSL_R_WRONG_VERSION_NUMBER, ErrorKind::not_tls},
      {SSL_R_TLSV1_ALERT_INTERNAL_ERROR, ErrorKind::protocol},
  };
  for (const auto& c : cases) {
    const Error error = classify(ssl_error(c.reason), "TLS handshake");
    EXPECT_EQ(error.kind, c.kind) << error.message;
    // With a start position of 0, rfind matches only at the very beginning, so the operation's
    // name must lead the message.
    EXPECT_EQ(error.message.rfind("TLS handshake: ", 0), 0u) << error.message;
  }
}

// What a refusing server said, as the screen shows it.
TEST(ServerWords, JsonMessageElseFirstLineCleanedAndBounded) {
  const std::string long_message(300, 'x');
  struct Case { std::string reply, want; };
  // Only a non-empty string under "message" in a JSON object is taken; otherwise the reply's own
  // first line stands. Each control character becomes one space, so bell, space and escape leave
  // three. The ellipsis is three bytes in UTF-8, hence the limit less 3.
  const Case cases[] = {
      {R"({"status":"error","message":"unknown key"})", "unknown key"},
      {R"({"message":"two\nlines"})", "two"},
      {R"({"message":"bell\u0007 \u001b[2J"})", "bell   [2J"},
      {R"({"status":"error","error":"denied"})", R"({"status":"error","error":"denied"})"},
      {R"({"message":42})", R"({"message":42})"},
      {R"({"message":""})", R"({"message":""})"},
      {R"(["message"])", R"(["message"])"},
      {"not json: no such key\r\nmore", "not json: no such key"},
      {"{\"message\":\"" + long_message + "\"}",
       std::string(SERVER_WORDS_LIMIT - 3, 'x') + "…"},
      {"\xFF\xFE", ""},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(server_words(c.reply), c.want) << c.reply;
}

}  // namespace
}  // namespace tickvane::feed
