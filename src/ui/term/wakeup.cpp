#include "ui/term/wakeup.hpp"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "ui/term/io.hpp"

namespace tickvane::term {

Result<std::shared_ptr<Wakeup>> Wakeup::create() {
  const int fd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (fd < 0) return Error("Setting up the screen wake-up failed", Error(errno_text(errno)));
  return std::shared_ptr<Wakeup>(new Wakeup(fd));
}

Wakeup::~Wakeup() { ::close(fd_); }

void Wakeup::notify() noexcept {
  if (pending_.exchange(true, std::memory_order_acq_rel)) return;
  const std::uint64_t one = 1;
  // Fails only when the counter is full, and then it is readable anyway.
  [[maybe_unused]] const auto n = ::write(fd_, &one, sizeof one);
  // Only after the write: a clear() that finds it set has something to drain.
  written_.store(true, std::memory_order_release);
}

void Wakeup::hold() noexcept { pending_.store(true, std::memory_order_release); }

void Wakeup::clear() noexcept {
  // Drain first, then drop the flag: a notify() between the two found the
  // flag set and wrote nothing, and the exchange below reads its store, so
  // whatever it announced happened before this returns. One after the
  // exchange writes again. While held nothing was written and the read is
  // skipped; a write whose mark comes too late for it leaves the descriptor
  // readable with the mark set, so the next clear() drains it.
  if (written_.exchange(false, std::memory_order_acq_rel)) {
    std::uint64_t count;
    [[maybe_unused]] const auto n = ::read(fd_, &count, sizeof count);
  }
  pending_.exchange(false, std::memory_order_acq_rel);
}

}  // namespace tickvane::term
