#include "feed/connect.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <resolv.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

namespace tickvane::feed {

namespace asio = boost::asio;
using asio::ip::address;
using namespace asio::experimental::awaitable_operators;

namespace {

using Addresses = Result<std::vector<address>>;

std::string resolution_failed(const std::string& host, const std::string& reason) {
  return "DNS resolution failed for '" + host + "': " + reason;
}

Addresses no_addresses(const std::string& host) {
  return Error{ErrorKind::name_not_found, "No addresses found for '" + host + "'"};
}

// Whether a datagram could leave for `to`: a UDP connect sends nothing, it only asks the
// routing table.
bool routable(const sockaddr* to, socklen_t size) {
  const int fd = ::socket(to->sa_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = ::connect(fd, to, size) == 0;
  ::close(fd);
  return ok;
}

// Whether any name server the resolver asks can be reached. A server on this host (a local
// cache) always can, so then the question is whether anything beyond can: a documentation
// address stands for the rest of the world.
bool name_servers_routable() {
  struct __res_state state {};
  if (res_ninit(&state) != 0) return true;  // cannot tell: do not claim there is no network
  // Servers on this host, or of a family not listed here, leave the question to the world.
  bool elsewhere = state.nscount == 0, reachable = false;
  for (int i = 0; i < state.nscount && !reachable; ++i) {
    const sockaddr_in& server = state.nsaddr_list[i];
    if (server.sin_family != AF_INET || (ntohl(server.sin_addr.s_addr) >> 24) == 127) {
      elsewhere = true;
      continue;
    }
    reachable = routable(reinterpret_cast<const sockaddr*>(&server), sizeof server);
  }
  res_nclose(&state);
  if (reachable) return true;
  if (!elsewhere) return false;
  sockaddr_in world{};
  world.sin_family = AF_INET;
  world.sin_port = htons(53);
  world.sin_addr.s_addr = htonl(0xC0000201);  // 192.0.2.1 (TEST-NET-1)
  sockaddr_in6 world6{};
  world6.sin6_family = AF_INET6;
  world6.sin6_port = htons(53);
  inet_pton(AF_INET6, "2001:db8::1", &world6.sin6_addr);
  return routable(reinterpret_cast<const sockaddr*>(&world), sizeof world) ||
         routable(reinterpret_cast<const sockaddr*>(&world6), sizeof world6);
}

// Why a lookup found nothing: the name does not exist, or no answer came, or could not.
Error lookup_failure(const std::string& host, int rv) {
  const std::string reason = rv == EAI_SYSTEM ? std::strerror(errno) : ::gai_strerror(rv);
  if (rv == EAI_NONAME || rv == EAI_NODATA)
    return {ErrorKind::name_not_found, resolution_failed(host, reason)};
  if (!name_servers_routable()) return {ErrorKind::no_network, resolution_failed(host, reason)};
  return {ErrorKind::lookup_failed, resolution_failed(host, reason)};
}

// One family's lookup, the blocking call itself, on the thread that runs it: its addresses,
// none when the name has none of the family, or why the lookup failed.
Addresses look_up(const std::string& host, int family) {
  addrinfo hints{};
  hints.ai_family = family;
  hints.ai_socktype = SOCK_STREAM;
  // Every address of the family: no AI_ADDRCONFIG, which would hide ::1 on a host whose
  // only IPv6 address is the loopback.
  addrinfo* found = nullptr;
  const int rv = ::getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (rv != 0) return lookup_failure(host, rv);
  std::vector<address> out;
  for (const addrinfo* a = found; a != nullptr; a = a->ai_next) {
    asio::ip::tcp::endpoint ep;
    std::memcpy(ep.data(), a->ai_addr, a->ai_addrlen);
    if (std::find(out.begin(), out.end(), ep.address()) == out.end()) out.push_back(ep.address());
  }
  ::freeaddrinfo(found);
  return out;
}

// Both lookups of one name, shared by their threads and the waiter, which may stop caring
// first. A thread that is done counts on `ready`, an eventfd the waiter watches: unlike
// a post to the waiter's executor, that stays safe when the waiter and its run time are
// long gone.
struct Lookup {
  Lookup() : ready(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
  ~Lookup() {
    if (ready >= 0) ::close(ready);
  }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;

  std::mutex mutex;
  std::optional<Addresses> v6, v4;  // guarded by mutex
  int ready;
};

void start_lookup(const std::shared_ptr<Lookup>& lookup, const std::string& host, int family) {
  std::thread([lookup, host, family] {
    auto result = look_up(host, family);
    {
      std::lock_guard hold(lookup->mutex);
      (family == AF_INET6 ? lookup->v6 : lookup->v4) = std::move(result);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(lookup->ready, &one, sizeof one);
  }).detach();
}

bool has_addresses(const std::optional<Addresses>& answer) {
  return answer && *answer && !(*answer)->empty();
}

// The addresses found so far, IPv6 first; otherwise why there are none.
Addresses merge(const std::string& host, const std::optional<Addresses>& v6,
                const std::optional<Addresses>& v4) {
  std::vector<address> all;
  for (const auto* answer : {&v6, &v4})
    if (has_addresses(*answer)) all.insert(all.end(), (**answer)->begin(), (**answer)->end());
  if (!all.empty()) return interleave_families(all);
  if (!v6 || !v4) return Error{ErrorKind::timeout, resolution_failed(host, "timed out")};
  // A family's failure says more than the other's having no address; IPv4's first.
  for (const auto* answer : {&v4, &v6})
    if (!**answer) return **answer;
  return no_addresses(host);
}

}  // namespace

std::vector<address> interleave_families(const std::vector<address>& addresses) {
  std::vector<address> first, second;
  for (const auto& a : addresses)
    (a.is_v6() == addresses.front().is_v6() ? first : second).push_back(a);
  std::vector<address> out;
  out.reserve(addresses.size());
  for (std::size_t i = 0; i < std::max(first.size(), second.size()); ++i) {
    if (i < first.size()) out.push_back(first[i]);
    if (i < second.size()) out.push_back(second[i]);
  }
  return out;
}

std::vector<address> AddressOrder::arrange(std::vector<address> addresses) const {
  if (!mark_) return addresses;
  auto at = std::find(addresses.begin(), addresses.end(), *mark_);
  if (at == addresses.end()) return addresses;
  if (after_ && ++at == addresses.end()) at = addresses.begin();
  std::rotate(addresses.begin(), at, addresses.end());
  return addresses;
}

asio::awaitable<Addresses> resolve_host(std::string host, ConnectClock::time_point deadline) {
  // The resolver reads the name up to a NUL byte: it would look up another name.
  if (host.find('\0') != std::string::npos)
    co_return Error{ErrorKind::name_not_found, resolution_failed(host, "name contains a NUL byte")};
  // No name is empty (the resolver would answer with this host's own addresses).
  if (host.empty()) co_return Error{ErrorKind::name_not_found, resolution_failed(host, "empty name")};
  boost::system::error_code literal;
  if (auto a = asio::ip::make_address(host, literal); !literal) co_return std::vector<address>{a};

  auto lookup = std::make_shared<Lookup>();
  // The threads keep `ready` open for as long as they may write; we watch a copy.
  const int watched = lookup->ready < 0 ? -1 : ::dup(lookup->ready);
  if (watched < 0)
    co_return Error{ErrorKind::unreachable, resolution_failed(host, std::strerror(errno))};
  asio::posix::stream_descriptor ready(co_await asio::this_coro::executor, watched);
  asio::steady_timer bound(ready.get_executor());
  start_lookup(lookup, host, AF_INET6);
  start_lookup(lookup, host, AF_INET);

  std::optional<ConnectClock::time_point> grace;  // set once the first family has addresses
  for (;;) {
    {
      std::lock_guard hold(lookup->mutex);
      if (lookup->v6 && lookup->v4) break;
      if (!grace && (has_addresses(lookup->v6) || has_addresses(lookup->v4)))
        grace = ConnectClock::now() + RESOLUTION_DELAY;
    }
    const auto until = grace ? std::min(*grace, deadline) : deadline;
    if (ConnectClock::now() >= until) break;
    // Whichever comes first: a thread's answer, or the end of the wait.
    bound.expires_at(until);
    co_await (ready.async_wait(asio::posix::stream_descriptor::wait_read,
                               asio::as_tuple(asio::use_awaitable)) ||
              bound.async_wait(asio::as_tuple(asio::use_awaitable)));
    std::uint64_t count = 0;
    [[maybe_unused]] auto n = ::read(ready.native_handle(), &count, sizeof count);
  }
  std::lock_guard hold(lookup->mutex);
  co_return merge(host, lookup->v6, lookup->v4);
}

}  // namespace tickvane::feed
