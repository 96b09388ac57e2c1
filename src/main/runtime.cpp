#include "main/runtime.hpp"

#include <pthread.h>

#include <algorithm>
#include <csignal>

namespace tickvane::program {
namespace {

// The signals a worker never takes: those sent to the process then go to the
// main thread, which owns the terminal, so a handler that gives the terminal
// back never races a frame being written, and a stop is taken where it was
// asked for. Faults, and a broken pipe, stay with the thread that caused them.
sigset_t worker_blocked() {
  sigset_t set;
  sigfillset(&set);
  for (int sig : {SIGILL, SIGTRAP, SIGBUS, SIGFPE, SIGSEGV, SIGSYS, SIGPIPE}) sigdelset(&set, sig);
  return set;
}

}  // namespace

// The hint of one thread keeps a completion that a handler posts on the
// thread that posted it, instead of waking another worker for it: the feed
// is one connection handled in order, and a wake per hop cost more than the
// message itself. Every worker still runs the context, and work that arrives
// while one is busy wakes another.
Runtime::Runtime() : context_(1), work_(boost::asio::make_work_guard(context_)) {
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
  workers_.reserve(n);
  // A new thread starts with its creator's signal mask.
  const sigset_t blocked = worker_blocked();
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &blocked, &before);
  try {
    for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { context_.run(); });
  } catch (...) {
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    // Threads already started must be joined before the exception leaves.
    context_.stop();
    for (auto& t : workers_) t.join();
    throw;
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

Runtime::~Runtime() {
  work_.reset();
  context_.stop();
  for (auto& t : workers_) t.join();
}

}  // namespace tickvane::program
