#pragma once
// OpenSSL client contexts for the WebSocket feed.
#include <string_view>

#include <boost/asio/ssl/context.hpp>

#include "base/error.hpp"

namespace tickvane::feed {

// A TLS 1.2/1.3 client context that verifies peers against exactly the PEM
// certificates given (never the system's store). Fails when the PEM holds no
// certificate or a malformed one.
Result<boost::asio::ssl::context> make_client_tls_context(std::string_view roots_pem);

}  // namespace tickvane::feed
