/*
 * Lets a test run the feed against a QUIC server in another process. QuicPeer starts the server
 * with a certificate from TestCerts, writes commands down one pipe, and has a reader thread queue
 * the event lines of another for the test to wait on. FeedUnderTest takes a URL, such as the
 * peer's, and gathers what the feed hands on in a recording sink. The peer comes first, as its
 * port is known only once it listens; eventually() then polls for the outcome.
 */
#pragma once
// Test helpers: a throw-away CA and server certificate, the scriptable QUIC peer
// (tests/peers/quic_peer.mjs) as a child process, and the feed task run on its own threads.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/asio/io_context.hpp>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "feed/quic_client.hpp"
#include "recording_sink.hpp"

namespace tickvane::feed::testing_quic {

using namespace std::chrono_literals;

// A file that cannot be opened gives an empty string, not an error.
inline std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// A CA and a server certificate for localhost / 127.0.0.1 / ::1, made once per test program;
// also "client_only", a certificate for the same names that is meant for clients alone.
struct TestCerts {
  std::filesystem::path dir;
  std::string ca_pem;
  std::string other_ca_pem;  // a CA that signed nothing here

  static const TestCerts& get() {
    static const TestCerts certs = make();
    // Holds its own copy of the path and is built after certs, so the directory goes only at
    // normal exit and only if make() succeeded.
    static const RemoveAtExit cleanup{certs.dir};
    return certs;
  }

 private:
  struct RemoveAtExit {
    std::filesystem::path dir;
    ~RemoveAtExit() {
      // The overload with an error code is used because an exception leaving a destructor would
      // end the program.
      std::error_code ignored;
      std::filesystem::remove_all(dir, ignored);
    }
  };

  static TestCerts make() {
    TestCerts c;
    // The process id keeps test programs that run side by side out of each other's directory.
    c.dir = std::filesystem::temp_directory_path() /
            ("tickvane-quic-" + std::to_string(::getpid()));
    std::filesystem::create_directories(c.dir);
    std::string d = c.dir.string();
    // -nodes leaves the keys unencrypted, so openssl asks for no passphrase.
    std::string ec = "-newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes";
    // The order matters: san.ext gets its clientAuth line only after server.pem is signed, so the
    // server certificate does not carry that limit. The && chain makes the first failure the
    // result of the whole script.
    std::string script =
        "cd '" + d + "' && "
        "openssl req -x509 " + ec + " -keyout ca.key -out ca.pem -days 2 -subj /CN=tickvane-test-ca && "
        "openssl req -x509 " + ec + " -keyout other.key -out other.pem -days 2 -subj /CN=other-ca && "
        "openssl req " + ec + " -keyout server.key -out server.csr -subj /CN=localhost && "
        "printf 'subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1\\n' > san.ext && "
        "openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out server.pem -days 2 -extfile san.ext && "
        "openssl req " + ec + " -keyout client_only.key -out client_only.csr -subj /CN=localhost && "
        "printf 'extendedKeyUsage=clientAuth\\n' >> san.ext && "
        "openssl x509 -req -in client_only.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
        "-out client_only.pem -days 2 -extfile san.ext";
    // The parentheses make the redirection cover the whole chain, not just its last command.
    if (std::system(("(" + script + ") >/dev/null 2>&1").c_str()) != 0)
      throw std::runtime_error("openssl could not make the test certificates");
    c.ca_pem = read_file(c.dir / "ca.pem");
    c.other_ca_pem = read_file(c.dir / "other.pem");
    return c;
  }
};

// The peer process: commands on its stdin, event lines from its stdout.
class QuicPeer {
 public:
  // `cert` names one of TestCerts' certificates ("server" or "client_only").
  explicit QuicPeer(std::vector<std::string> extra_args = {}, const std::string& cert = "server") {
    const auto& certs = TestCerts::get();
    std::string script = std::string(TICKVANE_SOURCE_DIR) + "/tests/peers/quic_peer.mjs";
    std::vector<std::string> args = {"node", script, "--cert", (certs.dir / (cert + ".pem")).string(),
                                     "--key", (certs.dir / (cert + ".key")).string()};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    int in[2], out[2];
    // Close-on-exec keeps these descriptors out of programs started later. A second peer holding
    // the write end of this one's stdin would keep it from seeing end of input. The copies dup2
    // makes do not carry the flag, so the child's 0 and 1 survive execvp.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
      throw std::runtime_error("pipe");
    pid_ = ::fork();
    // If node cannot be started the child leaves by _exit: exit would run the static destructors
    // and remove the certificate directory the parent still uses.
    if (pid_ == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      int devnull = ::open("/dev/null", O_WRONLY);
      ::dup2(devnull, 2);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execvp("node", argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    // With the parent's copies of the child's ends closed, read_lines() gets end of file once the
    // peer has gone.
    stdin_ = in[1];
    stdout_ = out[0];
    reader_ = std::thread([this] { read_lines(); });
    auto line = wait_for("listening ", 60s);
    if (!line) throw std::runtime_error("the QUIC peer did not start");
    // "listening " is 10 characters long, so "listening 4433" gives 4433.
    port_ = std::stoi(line->substr(10));
  }

  ~QuicPeer() {
    ::close(stdin_);  // the peer stops on end of input
    ::kill(pid_, SIGTERM);
    ::waitpid(pid_, nullptr, 0);
    // Joined after waitpid, since the thread's read ends when the peer's end of the pipe closes,
    // and before stdout_ is closed, so the thread never reads from a closed or reused descriptor.
    reader_.join();
    ::close(stdout_);
  }

  int port() const { return port_; }
  std::string url() const { return "quic://127.0.0.1:" + std::to_string(port_); }

  void send(const std::string& command) {
    std::string line = command + "\n";
    [[maybe_unused]] auto n = ::write(stdin_, line.data(), line.size());
  }

  // Runs a command on the peer and waits until it is carried out; false on failure.
  bool run(const std::string& command, std::chrono::seconds timeout = 60s) {
    send(command);
    // The reply is matched by the command's first word: "stop 3" would wait for "done stop" or
    // "error stop". A reply still queued from an earlier send() of the same word is taken first.
    auto word = command.substr(0, command.find(' '));
    auto line = wait_for_any({"done " + word, "error " + word}, timeout);
    return line && line->starts_with("done ");
  }

  // The first unconsumed event line with this prefix (earlier lines stay queued).
  std::optional<std::string> wait_for(const std::string& prefix, std::chrono::seconds timeout) {
    return wait_for_any({prefix}, timeout);
  }

  std::optional<std::string> wait_for_any(const std::vector<std::string>& prefixes,
                                          std::chrono::seconds timeout) {
    std::unique_lock lock(mutex_);
    std::optional<std::string> found;
    // The condition is tested under the lock before the first wait, so an event that came before
    // the call is found too.
    cv_.wait_for(lock, timeout, [&] {
      // Lines are the outer loop, so the earliest line that matches wins, whatever the order of
      // the prefixes.
      for (auto it = lines_.begin(); it != lines_.end(); ++it) {
        for (const auto& p : prefixes) {
          if (it->starts_with(p)) {
            found = *it;
            // Erasing invalidates the iterator, hence the copy before it and the return right
            // after.
            lines_.erase(it);
            return true;
          }
        }
      }
      return false;
    });
    return found;
  }

  // Counts lines still queued; those a wait has taken are gone.
  std::size_t count(const std::string& prefix) {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    for (const auto& l : lines_) n += l.starts_with(prefix);
    return n;
  }

 private:
  void read_lines() {
    // A read may stop in the middle of a line: "done a\ndo" queues "done a" and keeps "do" for the
    // next read.
    std::string pending;
    char buf[4096];
    for (;;) {
      auto n = ::read(stdout_, buf, sizeof buf);
      if (n <= 0) return;
      pending.append(buf, static_cast<std::size_t>(n));
      for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
        {
          std::lock_guard lock(mutex_);
          lines_.push_back(pending.substr(0, nl));
        }
        pending.erase(0, nl + 1);
        // Called with the lock released, so a woken waiter can take it at once.
        cv_.notify_all();
      }
    }
  }

  pid_t pid_ = -1;
  int stdin_ = -1;
  int stdout_ = -1;
  int port_ = 0;
  // Started in the constructor's body, when the mutex, condition variable and queue declared after
  // it already exist. Starting it in an initializer would run it before them.
  std::thread reader_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::string> lines_;
};

// The feed task on two threads of its own, counting every message it hands on and
// recording it, or only counting it.
class FeedUnderTest {
 public:
  enum class Mode { record, count };

  FeedUnderTest(std::string url, std::string key, FeedOptions options, Mode mode = Mode::record,
                std::shared_ptr<FeedSink> next = nullptr)
      : sink_(std::make_shared<feed_test::RecordingSink>(mode == Mode::record, std::move(next))) {
    // The feed is started before the threads, because io_.run() returns at once when it finds no
    // work.
    start_quic_feed(io_, std::move(url), std::move(key), sink_, options);
    for (int i = 0; i < 2; ++i) threads_.emplace_back([this] { io_.run(); });
  }

  ~FeedUnderTest() {
    // Makes run() return with work still pending; a feed that goes on retrying would otherwise
    // hold up the joins.
    io_.stop();
    for (auto& t : threads_) t.join();
  }

  bool connected() { return sink_->connected(); }
  int attempt_count() { return sink_->attempt_count(); }
  std::size_t message_count() { return sink_->message_count(); }
  std::size_t caught_up_with() { return sink_->caught_up_with(); }
  std::vector<std::string> messages() { return sink_->messages(); }

 private:
  boost::asio::io_context io_;
  std::shared_ptr<feed_test::RecordingSink> sink_;
  std::vector<std::thread> threads_;
};

// Polls until `cond` holds or the timeout passes; the result of the last poll.
inline bool eventually(const std::function<bool()>& cond, std::chrono::milliseconds timeout = 30s) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (cond()) return true;
    // Checked after the poll, so the condition is tried at least once, even with a timeout of
    // zero, and once more after the last sleep.
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
}

// Resident memory of this process, KiB.
inline std::size_t resident_kib() {
  std::ifstream status("/proc/self/status");
  // stoul skips the blanks after the 6-character label and stops before the unit.
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stoul(line.substr(6));
  return 0;
}

// The peer's clock reading (milliseconds) at the end of an event line.
inline double peer_ms(const std::string& line) { return std::stod(line.substr(line.rfind(' ') + 1)); }

inline std::string base64(std::string_view bytes) {
  static const char* abc = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap for inputs under two bytes. The casts to
  // uint8_t keep bytes above 127 from being sign-extended over their neighbours. "Man" is
  // 0x4d616e, split into 19, 22, 5, 46: "TWFu".
  for (; i + 2 < bytes.size(); i += 3) {
    unsigned v = unsigned(std::uint8_t(bytes[i])) << 16 | unsigned(std::uint8_t(bytes[i + 1])) << 8 |
                 std::uint8_t(bytes[i + 2]);
    out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], abc[v & 63]};
  }
  // One or two bytes left over are padded with zero bits, and "=" fills the group to four: "M"
  // gives "TQ==", "Ma" gives "TWE=".
  if (i + 1 == bytes.size()) {
    unsigned v = unsigned(std::uint8_t(bytes[i])) << 16;
    out += {abc[v >> 18], abc[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    unsigned v = unsigned(std::uint8_t(bytes[i])) << 16 | unsigned(std::uint8_t(bytes[i + 1])) << 8;
    out += {abc[v >> 18], abc[(v >> 12) & 63], abc[(v >> 6) & 63], '='};
  }
  return out;
}

// The length goes out in four bytes, highest first, and is not checked against the body, so a test
// can announce more than it sends: framed(10, "short") is 00 00 00 0a and five bytes.
inline std::string framed(std::uint32_t length, std::string_view body) {
  std::string out{char(length >> 24), char(length >> 16), char(length >> 8), char(length)};
  out += body;
  return out;
}

}  // namespace tickvane::feed::testing_quic
