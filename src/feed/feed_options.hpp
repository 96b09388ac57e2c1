#pragma once
// What both feed clients take besides the URL and the sink: whom to trust and how long to wait.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "feed/retry.hpp"
#include "feed/tls_roots.hpp"

namespace tickvane::feed {

struct FeedOptions {
  // PEM certificates the server's chain must lead to; the program passes the built-in set.
  std::string_view roots_pem = builtin_roots_pem();
  // The pause before every new connection attempt.
  RetryPolicy retry;
  // Bound on everything before the feed is open: connect, TLS, the opening handshake and,
  // over QUIC, authentication. A peer that never answers cannot stall the feed.
  std::chrono::milliseconds handshake_timeout{30000};
  // Bound on one address's connect (TCP, or the QUIC handshake), and again on what follows
  // there (TLS and the upgrade, or the login). Addresses are tried side by side,
  // ATTEMPT_DELAY (connect.hpp) apart: one that drops packets holds up no other, and one that
  // connects and then says nothing costs this much before the next address gets its turn.
  std::chrono::milliseconds connect_timeout{10000};
  // Bound on the close of an ended WebSocket connection when the peer keeps TCP open.
  std::chrono::milliseconds close_timeout{3000};
  // A QUIC message stream that delivers nothing for this long while later ones wait ends the
  // connection: it is not delivering the feed.
  std::chrono::milliseconds stall_timeout{30000};
};

// For a task that outlives the caller's text: points options.roots_pem at a copy that
// lives as long as the returned holder.
inline std::shared_ptr<const std::string> keep_roots(FeedOptions& options) {
  auto roots = std::make_shared<const std::string>(options.roots_pem);
  options.roots_pem = *roots;
  return roots;
}

}  // namespace tickvane::feed
