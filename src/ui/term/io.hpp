#pragma once
// Low-level terminal output shared by the screen and the terminal modes.
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tickvane::term {

// Writes all of bytes to fd, resuming after partial writes, interruptions and
// (for a non-blocking fd) a full output queue.
Status write_all(int fd, std::string_view bytes);

// Writes as much of bytes as the terminal takes within `limit_ms`, without ever
// blocking past it: a terminal that stopped reading cannot hold the caller.
// The descriptor's flags are as before on return. Async-signal-safe. True when
// every byte went out.
bool write_within(int fd, std::string_view bytes, int limit_ms) noexcept;

// The description of an errno value.
std::string errno_text(int err);

}  // namespace tickvane::term
