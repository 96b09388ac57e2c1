#pragma once
// How a connection attempt ended, as the base error: its kind, a short detail in words, and
// any wait the server asked for. The reconnect loop picks its pause by them; the screen
// says them.
#include <string_view>

#include <boost/system/error_code.hpp>

#include "base/error.hpp"

namespace tickvane::feed {

// The kind's name, for tests and for reading a failure while debugging.
std::string_view failure_name(ErrorKind kind);

// The kind of a failed socket, TLS or WebSocket operation, with `what` in its words.
Error classify(const boost::system::error_code& ec, std::string_view what);

}  // namespace tickvane::feed
