#include "main/runtime.hpp"

#include <algorithm>

namespace tickvane {

Runtime::Runtime() : work_(boost::asio::make_work_guard(context_)) {
  unsigned n = std::max(1u, std::thread::hardware_concurrency());
  workers_.reserve(n);
  try {
    for (unsigned i = 0; i < n; ++i) workers_.emplace_back([this] { context_.run(); });
  } catch (...) {
    // Threads already started must be joined before the exception leaves.
    context_.stop();
    for (auto& t : workers_) t.join();
    throw;
  }
}

Runtime::~Runtime() {
  work_.reset();
  context_.stop();
  for (auto& t : workers_) t.join();
}

}  // namespace tickvane
