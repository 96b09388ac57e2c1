/*
 * Pushes whole byte strings to a descriptor, carrying on after short writes. write_all waits as
 * long as the terminal needs and reports failure as a Status, while write_within gives up at a
 * deadline and puts back errno and the blocking mode.
 */
#include "ui/term/io.hpp"

#include <fcntl.h>
#include <poll.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace tickvane::term {
namespace {

// Monotonic, so setting the wall clock cannot stretch or cut a deadline.
long long now_ms() noexcept {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return static_cast<long long>(t.tv_sec) * 1000 + t.tv_nsec / 1'000'000;
}

}  // namespace

std::string errno_text(int err) { return std::strerror(err); }

Status write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n >= 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    const int err = errno;
    if (err == EINTR) continue;
    if (err == EAGAIN || err == EWOULDBLOCK) {
      pollfd p{fd, POLLOUT, 0};
      // No timeout here; a signal during the wait just leads to another write.
      if (::poll(&p, 1, -1) >= 0 || errno == EINTR) continue;
    }
    return Error("Writing to the terminal failed", Error(errno_text(err)));
  }
  return ok_status();
}

bool write_within(int fd, std::string_view bytes, int limit_ms) noexcept {
  const int saved_errno = errno;
  // Non-blocking for these writes only: the open file is shared with the
  // shell, which expects it as it was.
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags | O_NONBLOCK);
  // Fixed once, so retries share one budget; with limit_ms 0 a write is still tried before the
  // time check.
  const long long deadline = now_ms() + limit_ms;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) break;
    const long long left = deadline - now_ms();
    if (left <= 0) break;
    pollfd p{fd, POLLOUT, 0};
    ::poll(&p, 1, static_cast<int>(left));
  }
  if (flags >= 0 && !(flags & O_NONBLOCK)) ::fcntl(fd, F_SETFL, flags);
  errno = saved_errno;
  // On false, a leading part of the bytes may already be written.
  return bytes.empty();
}

}  // namespace tickvane::term
