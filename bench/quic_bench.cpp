// Messages per second through one QUIC connection on loopback, and the client's CPU time
// per 1,000 messages, each decoded and applied to the App; resident memory along the way. The server is the scriptable test peer (Node.js), run as a child.
//   quic_bench [messages]
#include <sys/resource.h>

#include <cstdio>
#include <string>

#include "feed/quic_test_peer.hpp"
#include "main/feed_task.hpp"

namespace {
using namespace tickvane;
using namespace tickvane::feed;
using namespace tickvane::feed::testing_quic;

// RUSAGE_SELF: this process only, the peer being a child; RUSAGE_CHILDREN: the peer, once reaped.
double cpu_seconds(int who = RUSAGE_SELF) {
  rusage r{};
  getrusage(who, &r);
  return double(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
         double(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
}

struct Figures {
  double seconds = 0;
  double client_cpu = 0;
  std::size_t rss_start_kib = 0;
  std::size_t rss_tenth_kib = 0;  // after the first tenth of the messages
  std::size_t rss_end_kib = 0;
};

// Sends `count` messages through one connection; false when they do not all arrive.
bool run(long count, const std::string& body, Figures& out) {
  QuicPeer peer;
  FeedOptions options;
  options.roots_pem = TestCerts::get().ca_pem;
  FeedUnderTest feed(peer.url(), "bench", options, FeedUnderTest::Mode::count,
                     program::app_feed_sink(core::make_shared_app(100)));
  if (!eventually([&] { return feed.connected(); })) return false;
  auto cpu0 = cpu_seconds();
  auto t0 = std::chrono::steady_clock::now();
  out.rss_start_kib = resident_kib();
  peer.send("msg " + std::to_string(count) + " " + base64(body));
  if (!eventually([&] { return feed.message_count() >= std::size_t(count / 10); }, 3600s))
    return false;
  out.rss_tenth_kib = resident_kib();
  if (!eventually([&] { return feed.message_count() >= std::size_t(count); }, 3600s)) return false;
  out.rss_end_kib = resident_kib();
  out.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  out.client_cpu = cpu_seconds() - cpu0;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // Google Benchmark's flags, passed to every benchmark program, are not a count.
  long count = argc > 1 && argv[1][0] != '-' ? std::stol(argv[1]) : 100000;
  const std::string body =
      R"({"type":"update","symbols":[{"sym":"ABCD","last":12.34,"vol":1234567,"hod":12.5,)"
      R"("hodc":3,"dvol":15234567.5,"tc":4321,"vpm":1200}]})";
  Figures f;
  if (!run(count, body, f)) {
    std::fprintf(stderr, "quic_bench: the messages did not all arrive\n");
    return 1;
  }
  double peer_cpu = cpu_seconds(RUSAGE_CHILDREN);  // the peer has been reaped by now
  std::printf("QUIC feed, one connection, %ld messages of %zu bytes, one stream each\n", count,
              body.size());
  std::printf("  throughput: %.0f messages/s (%.2f s)\n", count / f.seconds, f.seconds);
  std::printf("  client CPU: %.2f ms per 1,000 messages (%.2f s in all)\n",
              f.client_cpu * 1000.0 / (count / 1000.0), f.client_cpu);
  std::printf("  peer CPU:   %.2f s, start-up included (%.0f%% of the run's wall time)\n",
              peer_cpu, 100.0 * peer_cpu / f.seconds);
  std::printf("  client RSS: %zu KiB at start, %zu KiB after %ld messages, %zu KiB at the end\n",
              f.rss_start_kib, f.rss_tenth_kib, count / 10, f.rss_end_kib);
  return 0;
}
