// Messages per second through one QUIC connection on loopback, and the client's CPU time
// per 1,000 messages, each decoded and applied to the App. The server is the scriptable test peer (Node.js), run as a child.
//   quic_bench [messages]
#include <sys/resource.h>

#include <cstdio>
#include <string>

#ifndef TICKVANE_SOURCE_DIR
#define TICKVANE_SOURCE_DIR TICKVANE_BENCH_SOURCE_DIR
#endif
#include "../tests/feed/quic_test_peer.hpp"

namespace {
using namespace tickvane;
using namespace tickvane::testing_quic;

double cpu_seconds() {
  rusage r{};
  getrusage(RUSAGE_SELF, &r);  // this process only: the peer is a separate one
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
  long count = argc > 1 ? std::stol(argv[1]) : 20000;
  const std::string body =
      R"({"type":"update","symbols":[{"sym":"ABCD","last":12.34,"vol":1234567,"hod":12.5,"hodc":3,"dvol":15234567.5,"tc":4321,"vpm":1200}]})";
  QuicPeer peer;
  FeedOptions options;
  options.roots_pem = TestCerts::get().ca_pem;
  FeedUnderTest feed(peer.url(), "bench", options, FeedUnderTest::Mode::apply);
  if (!eventually([&] { return feed.connected(); })) {
    std::fprintf(stderr, "quic_bench: no connection\n");
    return 1;
  }
  auto cpu0 = cpu_seconds();
  auto t0 = std::chrono::steady_clock::now();
  peer.send("msg " + std::to_string(count) + " " + base64(body));
  if (!eventually([&] { return feed.message_count() >= std::size_t(count); }, 3600s)) {
    std::fprintf(stderr, "quic_bench: only %zu of %ld messages arrived\n", feed.message_count(),
                 count);
    return 1;
  }
  double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  double cpu = cpu_seconds() - cpu0;
  std::printf("QUIC feed, one connection, %ld messages of %zu bytes, one stream each\n", count,
              body.size());
  std::printf("  throughput: %.0f messages/s (%.2f s; bounded by the peer's send rate)\n",
              count / secs, secs);
  std::printf("  client CPU: %.2f ms per 1,000 messages (%.2f s in all, incl. polling)\n",
              cpu * 1000.0 / (count / 1000.0), cpu);
  return 0;
}
