#pragma once
// What both feed clients take besides the URL and the App: whom to trust and how long to wait.
#include <chrono>
#include <string_view>

#include "feed/tls_roots.hpp"

namespace tickvane {

struct FeedOptions {
  // PEM certificates the server's chain must lead to; the program passes the built-in set.
  std::string_view roots_pem = builtin_roots_pem();
  // The fixed pause before every new connection attempt.
  std::chrono::milliseconds reconnect_pause{5000};
  // Bound on connect + handshakes, so a peer that never answers cannot stall the feed.
  std::chrono::milliseconds handshake_timeout{30000};
};

}  // namespace tickvane
