#pragma once
// Ends the terminal's event wait from another thread: something else than
// input has happened that the screen should show.
#include <atomic>
#include <memory>

#include "base/error.hpp"

namespace tickvane::term {

class Wakeup {
 public:
  // An eventfd; fails only when the system refuses one.
  static Result<std::shared_ptr<Wakeup>> create();
  ~Wakeup();
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // Makes the descriptor readable. Any thread; while a wake-up is pending
  // (not yet cleared) it costs no system call.
  void notify() noexcept;

  // Takes back every wake-up so far; the descriptor is then not readable
  // unless a notify() came after. Call it before looking at what the
  // wake-ups were about: a notify() that races with it either leaves the
  // descriptor readable or happened before it returns.
  void clear() noexcept;

  // The owner will look on its own soon (it has a frame pending): until the
  // next clear(), notify() makes no system call and wakes nobody.
  void hold() noexcept;

  int fd() const { return fd_; }

 private:
  explicit Wakeup(int fd) : fd_(fd) {}

  int fd_;
  std::atomic<bool> pending_{false};
  std::atomic<bool> written_{false};  // the descriptor may hold a count to drain
};

}  // namespace tickvane::term
