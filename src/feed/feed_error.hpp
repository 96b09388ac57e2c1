#pragma once
// How a connection attempt ended, as the base error: its kind, a short detail in words, and
// any wait the server asked for. The reconnect loop picks its pause by them; the screen
// says them.
#include <cstddef>
#include <string>
#include <string_view>

#include <boost/system/error_code.hpp>

#include "base/error.hpp"

namespace tickvane::feed {

// The kind's name, for tests and for reading a failure while debugging.
std::string_view failure_name(ErrorKind kind);

// Enough of what a server says when it refuses to show in a header.
inline constexpr std::size_t SERVER_WORDS_LIMIT = 120;

// What a server said when it refused, made fit to show: a JSON object's "message" text when
// the reply is one that has it, else the reply's first line; control characters dropped,
// at most SERVER_WORDS_LIMIT bytes. Empty when nothing of it is text.
std::string server_words(std::string_view reply);

// The kind of a failed socket, TLS or WebSocket operation, with `what` in its words.
Error classify(const boost::system::error_code& ec, std::string_view what);

}  // namespace tickvane::feed
