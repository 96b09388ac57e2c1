#pragma once
// How a connection attempt ended, as a value: what kind of failure, in words, and any wait
// the server asked for. The screen shows none of it; the reconnect loop reads the wait.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

#include "base/error.hpp"

namespace tickvane::feed {

enum class Failure {
  refused,      // the server answered and said no (a declined upgrade, a refused key)
  unreachable,  // no server to talk to: resolution, connect, or the network gave out
  certificate,  // the server could not prove who it is
  protocol,     // the server answered in a way this client does not accept
  timeout,      // a bound ran out before the feed opened, or a vanished peer was given up
  ended,        // the feed was open and the connection ended
};

std::string_view failure_name(Failure kind);

struct FeedError {
  Failure kind;
  std::string message;
  // How long the server asked us to stay away, when it said so.
  std::optional<std::chrono::seconds> retry_after{};

  std::string describe() const;
};

template <class T>
using FeedResult = Result<T, FeedError>;
using FeedStatus = Result<Unit, FeedError>;

// The kind of a failed socket, TLS or WebSocket operation, with `what` in its words.
FeedError classify(const boost::system::error_code& ec, std::string_view what);

}  // namespace tickvane::feed
