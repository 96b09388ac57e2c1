// A QUIC attempt that fails before it has a connection: the socket, bind, connect or send
// call of its UDP socket fails as a network without a route (or a firewall) makes it fail.
// The failures are made by standing in for those calls in this test program: the real call
// runs unless a fault is armed, and then only for UDP sockets of the family armed.
#include <dlfcn.h>
#include <sys/socket.h>
#include <netinet/in.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <optional>
#include <string>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/detached.hpp>

#include "feed/connect.hpp"
#include "feed/quic_client.hpp"
#include "feed/quic_connection.hpp"
#include "attempt_once.hpp"
#include "quic_test_peer.hpp"

namespace {

enum class SocketCall { none, socket, bind, connect, send };

struct ArmedFault {
  std::atomic<SocketCall> call{SocketCall::none};
  std::atomic<int> error{0};
  std::atomic<int> family{AF_UNSPEC};  // AF_UNSPEC: either family
  std::atomic<int> hits{0};
};

ArmedFault armed_fault;

template <class Fn>
Fn real_call(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

bool udp_of_family(int fd) {
  int type = 0;
  socklen_t len = sizeof type;
  if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0 || type != SOCK_DGRAM) return false;
  sockaddr_storage local{};
  socklen_t size = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) return false;
  const int family = armed_fault.family.load();
  return family == AF_UNSPEC || local.ss_family == family;
}

// -1 with errno set when the fault armed for `call` applies, else 0.
int injected(SocketCall call, bool applies) {
  if (armed_fault.call.load() != call || !applies) return 0;
  ++armed_fault.hits;
  errno = armed_fault.error.load();
  return -1;
}

}  // namespace

extern "C" {

int socket(int domain, int type, int protocol) __THROW {
  const int family = armed_fault.family.load();
  const bool udp = (type & ~(SOCK_NONBLOCK | SOCK_CLOEXEC)) == SOCK_DGRAM &&
                   (domain == AF_INET || domain == AF_INET6) &&
                   (family == AF_UNSPEC || domain == family);
  if (injected(SocketCall::socket, udp) != 0) return -1;
  static const auto real = real_call<int (*)(int, int, int)>("socket");
  return real(domain, type, protocol);
}

int bind(int fd, const sockaddr* addr, socklen_t len) __THROW {
  if (injected(SocketCall::bind, udp_of_family(fd)) != 0) return -1;
  static const auto real = real_call<int (*)(int, const sockaddr*, socklen_t)>("bind");
  return real(fd, addr, len);
}

int connect(int fd, const sockaddr* addr, socklen_t len) {
  if (injected(SocketCall::connect, udp_of_family(fd)) != 0) return -1;
  static const auto real = real_call<int (*)(int, const sockaddr*, socklen_t)>("connect");
  return real(fd, addr, len);
}

ssize_t sendto(int fd, const void* data, size_t size, int flags, const sockaddr* addr,
               socklen_t len) {
  if (injected(SocketCall::send, udp_of_family(fd)) != 0) return -1;
  static const auto real =
      real_call<ssize_t (*)(int, const void*, size_t, int, const sockaddr*, socklen_t)>("sendto");
  return real(fd, data, size, flags, addr, len);
}

ssize_t sendmsg(int fd, const msghdr* message, int flags) {
  if (injected(SocketCall::send, udp_of_family(fd)) != 0) return -1;
  static const auto real = real_call<ssize_t (*)(int, const msghdr*, int)>("sendmsg");
  return real(fd, message, flags);
}

}  // extern "C"

namespace tickvane::feed {
namespace {

using namespace testing_quic;
namespace asio = boost::asio;

// Arms one fault for the life of the object.
struct Fault {
  Fault(SocketCall call, int error, int family = AF_UNSPEC) {
    armed_fault.hits = 0;
    armed_fault.error = error;
    armed_fault.family = family;
    armed_fault.call = call;
  }
  ~Fault() { armed_fault.call = SocketCall::none; }
  int hits() const { return armed_fault.hits.load(); }
};

FeedOptions early_options() {
  FeedOptions o;
  o.roots_pem = TestCerts::get().ca_pem;
  o.handshake_timeout = 10s;
  return o;
}

struct EarlyCase {
  SocketCall call;
  int error;
  const char* step;  // how the failure names the call
};

// Each call that can fail before a connection exists, with the errors a missing route, a
// prohibiting or unreachable route, a firewall or a vanished address give.
std::vector<EarlyCase> early_cases() {
  std::vector<EarlyCase> cases;
  for (int error : {ENETUNREACH, EHOSTUNREACH, EACCES, EPERM, EADDRNOTAVAIL}) {
    cases.push_back({SocketCall::socket, error, "UDP socket"});
    cases.push_back({SocketCall::bind, error, "UDP bind"});
    cases.push_back({SocketCall::connect, error, "UDP connect"});
    cases.push_back({SocketCall::send, error, "UDP send"});
  }
  return cases;
}

TEST(QuicEarlyFailure, EachFailedCallEndsTheAttemptAsUnreachableOrNoNetworkWithItsReason) {
  // Nothing needs to listen: every case fails before a packet could reach anyone.
  const std::string url = "quic://127.0.0.1:9";
  for (const auto& c : early_cases()) {
    SCOPED_TRACE(std::string(c.step) + ": " + std::strerror(c.error));
    Fault fault(c.call, c.error);
    const Error why = feed_test::attempt_once(quic_attempt(url, "k", early_options()));
    EXPECT_GE(fault.hits(), 1);
    // No route at all is told apart: the network is missing, not this server.
    const ErrorKind kind = c.error == ENETUNREACH ? ErrorKind::no_network : ErrorKind::unreachable;
    EXPECT_EQ(why.kind, kind) << failure_name(why.kind) << ": " << why.message;
    EXPECT_EQ(why.message, std::string(c.step) + ": " + std::strerror(c.error));
  }
}

// Attempt after attempt, each failing before it has waited for anything.
TEST(QuicEarlyFailure, TheFeedGoesOnTryingAfterEachFailure) {
  Fault fault(SocketCall::connect, ENETUNREACH);
  FeedOptions options = early_options();
  options.retry.pause = 20ms;
  FeedUnderTest feed("quic://127.0.0.1:9", "k", options);
  EXPECT_TRUE(eventually([&] { return feed.attempt_count() >= 30; }));
}

// As a refused TCP connect does, a failed first address hands over to the next at once.
TEST(QuicEarlyFailure, AFailedAddressMovesOnToTheNext) {
  QuicPeer peer;
  const std::vector<asio::ip::address> addresses = {asio::ip::make_address("::1"),
                                                    asio::ip::make_address("127.0.0.1")};
  for (const auto& c : early_cases()) {
    SCOPED_TRACE(std::string(c.step) + ": " + std::strerror(c.error));
    Fault fault(c.call, c.error, AF_INET6);
    asio::io_context io;
    const auto port = static_cast<unsigned short>(peer.port());
    AddressAttempt<ClosingQuicConnection> handshake = [port](asio::ip::address a) {
      return QuicConnection::connect({a, port}, "localhost", early_options(),
                                     ConnectClock::now() + 10s);
    };
    const auto started = ConnectClock::now();
    std::optional<std::size_t> winner;
    std::string failure;
    auto race = [&]() -> asio::awaitable<void> {
      auto won = co_await connect_first<ClosingQuicConnection>(addresses, handshake,
                                                              {10s, started + 20s});
      if (won) winner = won->index;
      else failure = won.error().message;
    };
    asio::co_spawn(io, race(), asio::detached);
    io.run();
    EXPECT_GE(fault.hits(), 1);
    EXPECT_EQ(winner, 1u) << failure;
  }
}

// Only the IPv6 address fails; with it alone, the attempt ends with its reason.
TEST(QuicEarlyFailure, WithNoAddressLeftTheLastReasonIsKept) {
  Fault fault(SocketCall::connect, ENETUNREACH, AF_INET6);
  const Error why = feed_test::attempt_once(quic_attempt("quic://[::1]:9", "k", early_options()));
  EXPECT_EQ(why.kind, ErrorKind::no_network);
  EXPECT_EQ(why.message, std::string("UDP connect: ") + std::strerror(ENETUNREACH));
}

}  // namespace
}  // namespace tickvane::feed
