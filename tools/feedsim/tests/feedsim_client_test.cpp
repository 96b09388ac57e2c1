// The real feedsim program feeding the real WebSocket feed task.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>

#include "feed/ws_client.hpp"
#include "main/feed_task.hpp"

// POSIX leaves this declaration to the program; it is passed on so that the child gets the same
// environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;

// The condition is tried before the clock is looked at, so it runs at least once even with no time
// left.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout = 60s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// feedsim on a free port; stopped with SIGTERM when the object goes.
class Feedsim {
 public:
  // Returns once the child has printed its first line or closed its output. On failure port_ stays
  // 0, which callers must check.
  explicit Feedsim(std::vector<std::string> args) {
    int out[2];
    // Close-on-exec keeps the original pipe ends out of the child; the copy made on descriptor 1
    // does not inherit the flag.
    if (pipe2(out, O_CLOEXEC) != 0) return;
    args.insert(args.begin(), FEEDSIM_PATH);
    std::vector<char*> argv;
    // The pointers lead into the strings of args, so args must not change between here and the
    // spawn.
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    // With this end still open here, fgets would wait forever on a child that exits without
    // printing.
    close(out[1]);
    FILE* in = fdopen(out[0], "r");
    char line[128] = {};
    if (pid_ > 0 && fgets(line, sizeof line, in)) std::sscanf(line, "listening 127.0.0.1:%d", &port_);
    fclose(in);
  }
  ~Feedsim() { stop(); }
  int port() const { return port_; }
  // Returns the exit status (-1 when it had to be killed).
  int stop() {
    if (pid_ <= 0) return -1;
    kill(pid_, SIGTERM);
    int status = 0;
    const bool exited = eventually([&] { return waitpid(pid_, &status, WNOHANG) == pid_; }, 20s);
    if (!exited) {
      kill(pid_, SIGKILL);
      // SIGKILL cannot be caught, so this wait may block; it also reaps the child.
      waitpid(pid_, nullptr, 0);
    }
    // Makes a later stop(), such as the destructor's, do nothing instead of signalling a process
    // number that may have been reused.
    pid_ = -1;
    return exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

TEST(FeedsimWithClient, TheClientReceivesTheWholeMarketAndItsChanges) {
  Feedsim sim({"--port", "0", "--symbols", "2000", "--rate", "50", "--afterhours-every", "0.2",
               "--ping-every", "0.2"});
  ASSERT_GT(sim.port(), 0);

  boost::asio::io_context io;
  // Keeps run() from returning whenever the feed has nothing pending.
  auto guard = boost::asio::make_work_guard(io);
  auto app = tickvane::core::make_shared_app(0);
  tickvane::feed::FeedOptions options;
  options.retry.pause = 200ms;
  tickvane::feed::start_ws_feed(io, "ws://127.0.0.1:" + std::to_string(sim.port()) + "/api/ws/scanner?api_key=k",
                                tickvane::program::app_feed_sink(app), options);
  std::vector<std::thread> threads;
  for (int i = 0; i < 2; ++i) threads.emplace_back([&io] { io.run(); });

  auto state = [&](auto f) { return app->with_lock(f); };
  // A failed check must not return early from here on: destroying threads that were not joined
  // ends the program.
  EXPECT_TRUE(eventually([&] {
    return state([](tickvane::core::App& a) { return a.connected() && a.symbol_map.size() == 2000; });
  }));
  EXPECT_TRUE(eventually([&] { return state([](tickvane::core::App& a) { return a.ah_rows.size() == 20; }); }));
  // A copy, so it can be compared later while the feed goes on changing the original.
  const auto first = state([](tickvane::core::App& a) { return a.symbol_map; });
  EXPECT_TRUE(eventually([&] { return state([&](tickvane::core::App& a) { return a.symbol_map != first; }); }));

  // Zero means that feedsim exited by itself after SIGTERM; death by a signal would give -1.
  EXPECT_EQ(sim.stop(), 0);
  EXPECT_TRUE(eventually([&] { return state([](tickvane::core::App& a) { return !a.connected(); }); }));
  EXPECT_EQ(state([](tickvane::core::App& a) { return a.symbol_map.size(); }), 2000u) << "rows stay";

  // The guard still holds the loop open, so the joins would not return without this.
  io.stop();
  for (auto& t : threads) t.join();
}

}  // namespace
