#include "feed/connect.hpp"

#include <boost/asio/ip/tcp.hpp>

namespace tickvane::feed {

namespace asio = boost::asio;
using asio::ip::address;
using asio::ip::tcp;

namespace {

using Addresses = FeedResult<std::vector<address>>;

// One lookup and its result, shared with the waiter that may stop caring first.
struct Lookup {
  explicit Lookup(const asio::any_io_executor& ex) : done(ex) {}
  asio::steady_timer done;  // cancelled when the result is in
  std::optional<Addresses> result;
};

std::string resolution_failed(const std::string& host, const std::string& reason) {
  return "DNS resolution failed for '" + host + "': " + reason;
}

Addresses lookup_result(const std::string& host, const boost::system::error_code& ec,
                        const tcp::resolver::results_type& found) {
  if (ec) return FeedError{Failure::unreachable, resolution_failed(host, ec.message())};
  std::vector<address> out;
  for (const auto& entry : found) out.push_back(entry.endpoint().address());
  if (out.empty()) return FeedError{Failure::unreachable, "No addresses found for '" + host + "'"};
  return out;
}

}  // namespace

asio::awaitable<Addresses> resolve_host(std::string host, ConnectClock::time_point deadline) {
  // The resolver reads the name up to a NUL byte: it would look up another name.
  if (host.find('\0') != std::string::npos)
    co_return FeedError{Failure::unreachable, resolution_failed(host, "name contains a NUL byte")};
  // Asio asks for the local host's addresses when the name is empty; no name is empty.
  if (host.empty()) co_return lookup_result(host, asio::error::host_not_found, {});
  const auto ex = co_await asio::this_coro::executor;
  auto lookup = std::make_shared<Lookup>(ex);
  // Every address of both families, in the resolver's order: no AI_ADDRCONFIG, which
  // would hide ::1 on a host whose only IPv6 address is the loopback.
  asio::co_spawn(
      ex,
      [lookup, host]() -> asio::awaitable<void> {
        tcp::resolver resolver(co_await asio::this_coro::executor);
        auto [ec, found] = co_await resolver.async_resolve(
            host, "0", tcp::resolver::numeric_service, asio::as_tuple(asio::use_awaitable));
        lookup->result = lookup_result(host, ec, found);
        lookup->done.cancel();
      },
      asio::detached);
  lookup->done.expires_at(deadline);
  while (!lookup->result) {
    if (ConnectClock::now() >= deadline)
      co_return FeedError{Failure::timeout, resolution_failed(host, "timed out")};
    co_await lookup->done.async_wait(asio::as_tuple(asio::use_awaitable));
  }
  co_return std::move(*lookup->result);
}

}  // namespace tickvane::feed
