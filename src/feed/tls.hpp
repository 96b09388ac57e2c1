#pragma once
// The trusted roots of both feed transports. Parsing the built-in set costs tens of
// milliseconds, so neither store is built per attempt: the WebSocket feed keeps its
// context for its life (byte_stream.hpp), and the QUIC credentials are shared.
#include <memory>
#include <string_view>

#include <gnutls/gnutls.h>

#include <boost/asio/ssl/context.hpp>

#include "base/error.hpp"

namespace tickvane::feed {

// A TLS 1.2/1.3 client context (WebSocket) that verifies peers against exactly the PEM
// certificates given (never the system's store). Fails when the PEM holds no certificate
// or a malformed one.
Result<boost::asio::ssl::context> make_client_tls_context(std::string_view roots_pem);

// Fails, saying why, unless both transports' TLS libraries read at least one certificate
// from the PEM text and refuse none of it.
Status check_trust_pem(std::string_view pem);

// GnuTLS certificate credentials (QUIC) trusting exactly these roots, built on first use
// and kept for the life of the process. Sessions only read them.
Result<std::shared_ptr<gnutls_certificate_credentials_st>> shared_quic_credentials(
    std::string_view roots_pem);

}  // namespace tickvane::feed
