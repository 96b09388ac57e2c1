// feedsim: a synthetic scanner feed on a loopback port, for demos and tests.
// Each client gets a snapshot, then updates at the set rate, a periodic
// after-hours list and pings. What it does goes to stderr.
#include <algorithm>
#include <csignal>
#include <cstdint>
#include <iostream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <CLI/CLI.hpp>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "feedsim/market.hpp"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using asio::use_awaitable;
using Clock = std::chrono::steady_clock;
using WsStream = websocket::stream<beast::tcp_stream, false>;  // no compression offered

constexpr const char* FEED_PATH = "/api/ws/scanner";
constexpr std::size_t AFTER_HOURS_ROWS = 20;

struct Settings {
  std::uint16_t port = 0;
  std::size_t symbols = 500;
  // Must be above zero, since the time between updates is 1 / rate; the range check in main sees
  // to that.
  double rate = 10;
  std::uint64_t seed = 1;
  std::size_t batch = 0;  // symbols per update; 0: a fiftieth of them
  double afterhours_every = 5;
  double ping_every = 10;
};

void log(const std::string& line) {
  // Two threads run the clients, and without the lock their lines could mix.
  static std::mutex mutex;
  std::lock_guard<std::mutex> hold(mutex);
  std::cerr << "feedsim: " << line << std::endl;
}

std::string plain(double value) {
  std::ostringstream out;
  // Stream formatting gives "10" where std::to_string would give "10.000000".
  out << value;
  return out.str();
}

Clock::duration seconds(double s) {
  return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

// A pending read keeps pings answered and the close handshake working.
asio::awaitable<void> drain(std::shared_ptr<WsStream> ws, std::string peer) {
  beast::flat_buffer buffer;
  for (;;) {
    // Ends by throwing once the connection closes. The coroutine is detached, so the exception is
    // dropped, and its shared pointer keeps the stream alive until then.
    co_await ws->async_read(buffer, use_awaitable);
    log(peer + ": the client sent a message of " + std::to_string(buffer.size()) + " bytes");
    // Without this the next message would be appended and the logged size would grow.
    buffer.consume(buffer.size());
  }
}

asio::awaitable<void> stream_market(std::shared_ptr<WsStream> ws, Settings s, std::string peer) {
  feedsim::Market market(s.symbols, s.seed);
  // The buffer only refers to the text, which has to outlive the write. A temporary passed in a
  // co_await expression does, as it lives until that expression completes. Awaiting each send also
  // keeps writes from overlapping, which Beast does not allow.
  auto send = [&](const std::string& text) { return ws->async_write(asio::buffer(text), use_awaitable); };
  const std::string snapshot = market.snapshot_message();
  co_await send(snapshot);
  log(peer + ": sent a snapshot of " + std::to_string(market.size()) + " symbols (" +
      std::to_string(snapshot.size()) + " bytes)");

  asio::steady_timer timer(co_await asio::this_coro::executor);
  const auto period = seconds(1 / s.rate);
  auto next = Clock::now();
  // Due at once, so the first after-hours list follows the first update, while the first ping
  // waits a full interval.
  auto next_afterhours = next;
  auto next_ping = next + seconds(s.ping_every);
  std::uint64_t updates = 0;
  for (;;) {
    // After a stall, carry on from now rather than sending a burst.
    next = std::max(next + period, Clock::now());
    // An absolute time, so the time spent sending does not lengthen the period: at rate 10 updates
    // stay 100 ms apart.
    timer.expires_at(next);
    co_await timer.async_wait(use_awaitable);
    co_await send(market.update_message(s.batch));
    ++updates;
    if (Clock::now() >= next_afterhours) {
      co_await send(market.afterhours_message(AFTER_HOURS_ROWS));
      // Counted from the planned time, not from now, so the interval does not drift. After a stall
      // overdue lists go out one per update.
      next_afterhours += seconds(s.afterhours_every);
    }
    if (Clock::now() >= next_ping) {
      co_await send(feedsim::Market::ping_message());
      // The line before sends a ping as an ordinary message; this one is a WebSocket control
      // frame.
      co_await ws->async_ping({}, use_awaitable);
      next_ping += seconds(s.ping_every);
      log(peer + ": " + std::to_string(updates) + " updates so far; sent a ping");
    }
  }
}

// Keeps the API key out of the log: "?api_key=k1&x=1" becomes "?api_key=***&x=1". The 8 is the
// length of "api_key=".
std::string redacted_target(const std::string& target) {
  const auto key = target.find("api_key=");
  if (key == std::string::npos) return target + " (no API key)";
  const auto end = target.find('&', key);
  return target.substr(0, key + 8) + "***" + (end == std::string::npos ? "" : target.substr(end));
}

asio::awaitable<void> refuse(beast::tcp_stream& stream, const http::request<http::string_body>& req) {
  http::response<http::string_body> res{http::status::not_found, req.version()};
  res.set(http::field::content_type, "text/plain");
  res.body() = "feedsim serves only WebSocket upgrades on " + std::string(FEED_PATH) + "\n";
  // Sets the content length from the body, so it has to come after the body is filled in.
  res.prepare_payload();
  co_await http::async_write(stream, res, use_awaitable);
}

asio::awaitable<void> serve_client(tcp::socket socket, Settings s) {
  // Read before the socket is moved into the stream.
  const auto remote = socket.remote_endpoint();
  const std::string peer = remote.address().to_string() + ":" + std::to_string(remote.port());
  // Stays empty until the request is accepted as an upgrade, so the cleanup at the end can tell
  // whether there is a WebSocket to close.
  std::shared_ptr<WsStream> ws;
  try {
    beast::tcp_stream stream(std::move(socket));
    beast::flat_buffer buffer;
    http::request<http::string_body> req;
    // A client that sends no complete request in 30 seconds makes the read throw, and is logged as
    // disconnected.
    stream.expires_after(std::chrono::seconds(30));
    co_await http::async_read(stream, buffer, req, use_awaitable);
    const std::string target(req.target());
    log(peer + ": " + std::string(req.method_string()) + " " + redacted_target(target));
    // Only the part before "?" is compared; without one, find gives npos and substr keeps the
    // whole target.
    if (!websocket::is_upgrade(req) || target.substr(0, target.find('?')) != FEED_PATH) {
      co_await refuse(stream, req);
      log(peer + ": refused");
      co_return;
    }
    // The deadline would otherwise still apply to the WebSocket and cut off the feed after 30
    // seconds.
    stream.expires_never();
    ws = std::make_shared<WsStream>(std::move(stream));
    co_await ws->async_accept(req, use_awaitable);
    // Runs on the same strand as this coroutine, so the reader and the sender never touch the
    // stream at the same time.
    asio::co_spawn(co_await asio::this_coro::executor, drain(ws, peer), asio::detached);
    // Loops without end, so it is left only by an exception, normally when a write fails.
    co_await stream_market(ws, s, peer);
  } catch (const boost::system::system_error& e) {
    log(peer + ": disconnected (" + e.code().message() + ")");
  }
  if (ws) {
    beast::error_code ignored;
    // Closing makes the pending read in drain fail, which ends that coroutine and releases its
    // hold on the stream.
    beast::get_lowest_layer(*ws).socket().close(ignored);
  }
}

asio::awaitable<void> accept_clients(tcp::acceptor acceptor, Settings s) {
  for (;;) {
    // Each client gets a strand of its own: clients can run in parallel on the two threads, but
    // the work of one client cannot.
    auto socket = co_await acceptor.async_accept(asio::make_strand(acceptor.get_executor()), use_awaitable);
    const auto executor = socket.get_executor();
    asio::co_spawn(executor, serve_client(std::move(socket), s), asio::detached);
  }
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  CLI::App cli{"Synthetic market feed on a loopback port", "feedsim"};
  cli.add_option("--port", s.port, "Port on 127.0.0.1; 0 picks a free one")->capture_default_str();
  cli.add_option("--symbols", s.symbols, "Number of symbols")
      ->check(CLI::Range(std::size_t{1}, feedsim::Market::MAX_SYMBOLS))->capture_default_str();
  cli.add_option("--rate", s.rate, "Update messages per second")
      ->check(CLI::Range(0.1, 10000.0))->capture_default_str();
  cli.add_option("--seed", s.seed, "Seed of the synthetic market")->capture_default_str();
  // Shows no captured default, because 0 only marks "not given"; the range refuses a 0 typed by
  // the user.
  cli.add_option("--batch", s.batch, "Symbols per update (default: a fiftieth of them)")
      ->check(CLI::Range(std::size_t{1}, feedsim::Market::MAX_SYMBOLS));
  cli.add_option("--afterhours-every", s.afterhours_every, "Seconds between after-hours lists")
      ->check(CLI::Range(0.1, 86400.0))->capture_default_str();
  cli.add_option("--ping-every", s.ping_every, "Seconds between pings")
      ->check(CLI::Range(0.1, 86400.0))->capture_default_str();
  // Returns from main on a bad option or after printing the help.
  CLI11_PARSE(cli, argc, argv);
  // 500 symbols give 10 per update, 30 give 1 rather than 0, and more than 50,000 stay at 1000.
  if (s.batch == 0) s.batch = std::clamp<std::size_t>(s.symbols / 50, 1, 1000);

  asio::io_context io;
  tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), s.port});
  // The acceptor is already bound here, so port 0 has become a real number. It goes to stdout and
  // is flushed, so a program that started this one can read it.
  std::cout << "listening 127.0.0.1:" << acceptor.local_endpoint().port() << std::endl;
  log("serving " + std::to_string(s.symbols) + " symbols on ws://127.0.0.1:" +
      std::to_string(acceptor.local_endpoint().port()) + FEED_PATH + ", " + plain(s.rate) +
      " updates/s of " + std::to_string(s.batch) + " symbols, seed " + std::to_string(s.seed));
  // Moves the acceptor away, so its port has to be read before this.
  asio::co_spawn(io, accept_clients(std::move(acceptor), s), asio::detached);

  asio::signal_set signals(io, SIGINT, SIGTERM);
  signals.async_wait([&io](const beast::error_code&, int) {
    log("stopping");
    // Makes both run() calls return without waiting for connected clients.
    io.stop();
  });
  std::thread helper([&io] { io.run(); });
  io.run();
  helper.join();
  return 0;
}
