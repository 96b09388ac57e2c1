#pragma once
// The multi-threaded asynchronous run time: an io_context served by worker threads.
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include <thread>
#include <vector>

namespace tickvane::program {

class Runtime {
 public:
  // Starts two workers, and keeps malloc to as many arenas as threads. Throws on failure.
  Runtime();
  // Stops the workers, which ends every task wherever it waits.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  boost::asio::io_context& context() { return context_; }

 private:
  boost::asio::io_context context_;
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work_;
  std::vector<std::thread> workers_;
};

}  // namespace tickvane::program
