#pragma once
// Low-level terminal output shared by the screen and the terminal modes.
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace tickvane::term {

// Writes all of bytes to fd, resuming after partial writes, interruptions and
// (for a non-blocking fd) a full output queue.
Status write_all(int fd, std::string_view bytes);

// The description of an errno value.
std::string errno_text(int err);

}  // namespace tickvane::term
