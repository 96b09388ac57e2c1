// The least any client of this feed must do, for `make bench` to measure the program
// against: one thread reads the WebSocket feed, parses every message (a bare DOM parse,
// no records), and writes one small frame every 16 ms.
//
//   floor_client URL
#include <simdjson.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include "feed/feed_loop.hpp"
#include "feed/feed_options.hpp"
#include "feed/ws_client.hpp"

namespace {

using namespace tickvane;

class ParseSink final : public feed::FeedSink {
 public:
  void connecting() override {}
  void opened() override {}
  void message(std::string_view text) override {
    simdjson::dom::element root;
    [[maybe_unused]] const auto error = parser_.parse(text.data(), text.size()).get(root);
  }
  void ended(const feed::FeedError&, std::optional<feed::FeedClock::time_point>) override {}

 private:
  simdjson::dom::parser parser_;
};

// About what a frame of a busy market writes: a few changed cells.
const std::string FRAME = "\x1b[12;3H" + std::string(218, 'x');

void write_every(boost::asio::steady_timer& timer, std::chrono::milliseconds period) {
  timer.expires_after(period);
  timer.async_wait([&timer, period](const boost::system::error_code& ec) {
    if (ec) return;
    [[maybe_unused]] const auto n = ::write(STDOUT_FILENO, FRAME.data(), FRAME.size());
    write_every(timer, period);
  });
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: floor_client URL\n");
    return 2;
  }
  boost::asio::io_context io(1);
  const feed::FeedOptions options;
  feed::start_feed(io, std::make_shared<ParseSink>(), feed::ws_attempt(argv[1], options), options.retry);
  boost::asio::steady_timer timer(io);
  write_every(timer, std::chrono::milliseconds(16));
  io.run();
}
