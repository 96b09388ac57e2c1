#include "main/runtime.hpp"

#include <malloc.h>
#include <pthread.h>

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

// The feed is one strand and the foreground runs on the main thread: one worker runs
// the feed while a second takes what arrives meanwhile (a timer, the resolver's answer).
constexpr unsigned WORKERS = 2;

// glibc gives each thread that allocates its own arena, up to eight per core, and an
// arena keeps what was freed in it: each worker that once held a large message kept its
// own copy of that peak. As many arenas as threads that run our code, and no more; and
// large blocks (a message's receive buffer) straight from the kernel and back to it when
// freed: left to itself, glibc raises this threshold after the first large block is freed,
// so that the later ones stay in its heaps.
constexpr int MMAP_THRESHOLD = 1024 * 1024;

void limit_malloc_arenas() {
  ::mallopt(M_ARENA_MAX, static_cast<int>(WORKERS + 1));
  ::mallopt(M_MMAP_THRESHOLD, MMAP_THRESHOLD);
}

}  // namespace

// The hint of one thread keeps a completion that a handler posts on the
// thread that posted it, instead of waking another worker for it: the feed
// is one connection handled in order, and a wake per hop cost more than the
// message itself. Every worker still runs the context, and work that arrives
// while one is busy wakes another.
Runtime::Runtime() : context_(1), work_(boost::asio::make_work_guard(context_)) {
  limit_malloc_arenas();
  const unsigned n = WORKERS;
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
