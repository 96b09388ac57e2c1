/*
 * Starts a Python peer as a child process and turns its standard output into a growing list of
 * JSON events. Commands go out as JSON lines on the child's standard input, while a reader thread
 * parses each output line, appends it under the mutex and wakes the waiters. The constructor
 * blocks until the peer reports its port or the wait times out, and the destructor ends the child
 * before it joins the reader.
 */
#pragma once
// Runs tests/feed/peers/ws_peer.py and collects the JSON events it prints.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

extern char** environ;

namespace tickvane::feed::testing {

using json = nlohmann::json;
using namespace std::chrono_literals;

// Polls `condition` until it holds or `timeout` passes; the machine may be busy.
inline bool eventually(const std::function<bool()>& condition,
                       std::chrono::milliseconds timeout = 30s) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so one that already holds succeeds even with a zero
  // timeout.
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(10ms);
  }
  return true;
}

class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& options) {
    int in[2], out[2];
    // Close-on-exec keeps the parent's pipe ends out of the child. If the child inherited the
    // write end of its own input, it would never see that input end.
    if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    std::vector<std::string> argv_text{"/usr/bin/python3",
                                       TICKVANE_SOURCE_DIR "/tests/feed/peers/ws_peer.py"};
    argv_text.insert(argv_text.end(), options.begin(), options.end());
    std::vector<char*> argv;
    // These pointers refer into argv_text, which must not change until the spawn is done.
    for (auto& a : argv_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    const int rc = posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(in[0]);
    // The parent must drop its copy of the write end, or the reader would never reach end of file
    // and the join in the destructor would hang.
    close(out[1]);
    if (rc != 0) throw std::runtime_error("cannot start the peer");
    stdin_ = in[1];
    reader_ = std::thread([this, fd = out[0]] { read_events(fd); });
    auto listening = wait_events("listening", 1);
    if (!listening.empty()) port_ = listening[0]["port"].get<int>();
  }

  ~PeerProcess() {
    close(stdin_);  // the peer exits at the end of its input
    if (!eventually([this] { return waitpid(pid_, nullptr, WNOHANG) == pid_; }, 10s)) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    reader_.join();
  }

  // 0 when the peer did not start.
  int port() const { return port_; }

  // Sends one command and waits until the peer has carried it out.
  void run(const json& command) {
    const std::string line = command.dump() + "\n";
    if (write(stdin_, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
      throw std::runtime_error("cannot write to the peer");
    // Events are never removed, so the count is cumulative: the third command waits for three
    // "done" events. The counter is outside the mutex, so commands must come from one thread at a
    // time.
    ++commands_;
    if (wait_events("done", commands_).size() < commands_)
      throw std::runtime_error("the peer did not finish " + line);
  }

  std::vector<json> events(const std::string& name) {
    std::lock_guard<std::mutex> hold(mutex_);
    return named(name);
  }

  // The events named `name` once there are at least `count` of them (fewer on timeout).
  std::vector<json> wait_events(const std::string& name, std::size_t count,
                                std::chrono::milliseconds timeout = 30s) {
    std::unique_lock<std::mutex> hold(mutex_);
    // The predicate looks at the whole list, so events that arrived before the call count too.
    changed_.wait_for(hold, timeout, [&] { return named(name).size() >= count; });
    return named(name);
  }

 private:
  // The caller must hold mutex_. The result is a copy in order of arrival, which stays valid while
  // the reader appends.
  std::vector<json> named(const std::string& name) const {
    std::vector<json> out;
    for (const auto& e : events_)
      if (e["event"] == name) out.push_back(e);
    return out;
  }

  void read_events(int fd) {
    FILE* in = fdopen(fd, "r");
    char* line = nullptr;
    size_t cap = 0;
    // getline reuses and grows one buffer, so it is freed once, after the loop.
    while (getline(&line, &cap, in) > 0) {
      std::lock_guard<std::mutex> hold(mutex_);
      events_.push_back(json::parse(line));
      changed_.notify_all();
    }
    free(line);
    fclose(in);
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
  std::size_t commands_ = 0;
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<json> events_;
};

}  // namespace tickvane::feed::testing
