#pragma once
// Reaching a server that has several addresses, the way RFC 8305 ("Happy Eyeballs") does:
// look up IPv6 and IPv4 addresses side by side, off the caller's thread, and start on the
// first answer; try the addresses with the families taking turns, starting each one 250 ms
// after the one before unless that one has failed already; the first to connect is kept and
// every other attempt is cancelled. What follows the connect (TLS, the upgrade, the login)
// failing there counts against that address, and the next one gets its turn. Both feed
// transports connect so.
#include <algorithm>
#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/system_error.hpp>

#include "feed/feed_error.hpp"

namespace tickvane::feed {

using ConnectClock = std::chrono::steady_clock;

// RFC 8305's recommended Connection Attempt Delay.
inline constexpr std::chrono::milliseconds ATTEMPT_DELAY{250};
// RFC 8305's Resolution Delay: once one family has answered, how long the other still has.
inline constexpr std::chrono::milliseconds RESOLUTION_DELAY{50};

// The addresses of `host` (a name or an address literal): the IPv6 and the IPv4 ones, each
// family in the system resolver's order, merged by interleave_families. The two lookups
// run side by side on threads of their own, so the caller's thread never blocks and a
// family the resolver does not answer for holds up the other for RESOLUTION_DELAY at most.
// The caller stops waiting at `deadline`; a lookup still running then finishes unseen.
// Errors (unreachable, or timeout): "DNS resolution failed for '<host>': <reason>",
// "No addresses found for '<host>'".
boost::asio::awaitable<Result<std::vector<boost::asio::ip::address>>> resolve_host(
    std::string host, ConnectClock::time_point deadline);

// `addresses` with the families taking turns, each family's own order kept: the family of
// the first address, then the other, and so on; what is left of one family comes last.
std::vector<boost::asio::ip::address> interleave_families(
    const std::vector<boost::asio::ip::address>& addresses);

// Where a name's next attempt starts, kept from one attempt to the next: at the address that
// last opened the feed, or at the one after the address that last failed once connected.
class AddressOrder {
 public:
  // `addresses` turned round so that the place to start comes first; as they are when the
  // address to start from, or to start after, is not among them.
  std::vector<boost::asio::ip::address> arrange(std::vector<boost::asio::ip::address> addresses) const;
  void opened(const boost::asio::ip::address& a) { mark(a, false); }
  void failed(const boost::asio::ip::address& a) { mark(a, true); }

 private:
  void mark(const boost::asio::ip::address& a, bool after) {
    mark_ = a;
    after_ = after;
  }
  std::optional<boost::asio::ip::address> mark_;
  bool after_ = false;
};

struct RaceBounds {
  std::chrono::milliseconds per_address;  // one address's attempt
  ConnectClock::time_point deadline;      // the whole race
  std::chrono::milliseconds delay = ATTEMPT_DELAY;
};

// One connection attempt to one address. It must end soon after its awaited operation is
// cancelled (terminal cancellation), and what it yields must close itself when dropped: the
// losers of a race are dropped. It may finish after the race is over, so it must own what it
// uses (capture by value).
template <class Conn>
using AddressAttempt =
    std::function<boost::asio::awaitable<Result<Conn>>(boost::asio::ip::address)>;

// The race's winner and its place in the addresses raced.
template <class Conn>
struct Connected {
  Conn conn;
  std::size_t index;
};

// What makes a connected address a feed (TLS, the upgrade, the login), bounded by itself.
template <class Conn, class Open>
using AfterConnect = std::function<boost::asio::awaitable<Result<Open>>(Conn)>;

namespace connect_detail {

template <class Conn>
struct Race {
  struct Try {
    ConnectClock::time_point started;
    boost::asio::cancellation_signal stop;
    std::optional<Result<Conn>> outcome;  // set when the attempt ends, unless the race is over
    bool settled = false;                 // its outcome is counted, or it was given up
  };

  explicit Race(const boost::asio::any_io_executor& ex) : wake(ex) {}

  // Cancels whatever still runs and drops every connection the race did not hand out. The
  // signals stay: a running attempt's cancellation state lives in its signal.
  void end() {
    over = true;
    for (auto& t : tries) {
      if (!t.outcome) t.stop.emit(boost::asio::cancellation_type::terminal);
      t.outcome.reset();
    }
  }

  boost::asio::steady_timer wake;  // cancelled whenever an attempt ends
  std::deque<Try> tries;           // stable references as tries are added
  bool over = false;
};

template <class Conn>
boost::asio::awaitable<void> run_try(std::shared_ptr<Race<Conn>> race, std::size_t index,
                                     AddressAttempt<Conn> attempt,
                                     boost::asio::ip::address address) {
  std::optional<Result<Conn>> outcome;
  try {
    outcome.emplace(co_await attempt(address));
  } catch (const boost::system::system_error& e) {
    outcome.emplace(classify(e.code(), "connect"));
  } catch (const std::exception& e) {
    outcome.emplace(Error{ErrorKind::protocol, e.what()});
  }
  if (race->over) co_return;  // a loser: what it made closes here
  race->tries[index].outcome.emplace(std::move(*outcome));
  race->wake.cancel();
}

}  // namespace connect_detail

// The first of `addresses` whose attempt succeeds, tried as RFC 8305 says (see the top of
// this file); each attempt is given up after bounds.per_address, and the whole race at
// bounds.deadline (both a timeout). Fails with the last attempt's error when every address
// has failed.
// Runs every attempt on the caller's executor, which must be a strand or one thread.
template <class Conn>
boost::asio::awaitable<Result<Connected<Conn>>> connect_first(
    std::vector<boost::asio::ip::address> addresses, AddressAttempt<Conn> attempt,
    RaceBounds bounds) {
  namespace asio = boost::asio;
  const auto ex = co_await asio::this_coro::executor;
  auto race = std::make_shared<connect_detail::Race<Conn>>(ex);
  struct EndRace {
    connect_detail::Race<Conn>& race;
    ~EndRace() { race.end(); }
  } end_race{*race};

  // No route to one address says less than any other failure: the network is missing only
  // when every address had none.
  std::optional<Error> last;
  auto note = [&last](Error error) {
    if (!last || last->kind == ErrorKind::no_network || error.kind != ErrorKind::no_network)
      last = std::move(error);
  };
  for (;;) {
    const auto now = ConnectClock::now();
    for (std::size_t i = 0; i < race->tries.size(); ++i) {
      auto& t = race->tries[i];
      if (t.settled) continue;
      if (t.outcome) {
        t.settled = true;
        if (*t.outcome) co_return Connected<Conn>{std::move(**t.outcome), i};
        note(t.outcome->error());
      } else if (now >= t.started + bounds.per_address) {
        t.settled = true;
        t.stop.emit(asio::cancellation_type::terminal);
        note(Error{ErrorKind::timeout, "timed out"});
      }
    }
    if (now >= bounds.deadline) co_return Error{ErrorKind::timeout, "timed out"};

    const std::size_t started = race->tries.size();
    if (started < addresses.size() &&
        (started == 0 || race->tries.back().settled ||
         now >= race->tries.back().started + bounds.delay)) {
      auto& t = race->tries.emplace_back();
      t.started = now;
      // The attempt's coroutine uses its signal until the very end, past the attempt's own
      // frame (an attempt that fails without waiting is resumed once more after it): the
      // completion handler keeps the race, and with it the signal, until then.
      asio::co_spawn(ex, connect_detail::run_try(race, started, attempt, addresses[started]),
                     asio::bind_cancellation_slot(t.stop.slot(), [race](std::exception_ptr) {}));
      continue;
    }
    const bool running = std::any_of(race->tries.begin(), race->tries.end(),
                                     [](const auto& t) { return !t.settled; });
    if (!running) co_return last ? *last : Error{ErrorKind::unreachable, "no address to try"};

    auto until = bounds.deadline;
    if (started < addresses.size()) until = std::min(until, race->tries.back().started + bounds.delay);
    for (const auto& t : race->tries)
      if (!t.settled) until = std::min(until, t.started + bounds.per_address);
    race->wake.expires_at(until);
    co_await race->wake.async_wait(asio::as_tuple(asio::use_awaitable));
  }
}

// Races `addresses`, arranged by `order`, as connect_first does, and runs `finish` on the
// winner. A failure there is that address's: the race goes on among the others, those after
// it first, while bounds.deadline lasts, and `order` learns where the next attempt starts.
// A failure that carries a wait the server asked for ends it at once: the server spoke.
// Fails with the last failure after a connect when there was one, else with the race's.
template <class Conn, class Open>
boost::asio::awaitable<Result<Open>> open_first(std::vector<boost::asio::ip::address> addresses,
                                                    AddressOrder& order,
                                                    AddressAttempt<Conn> connect,
                                                    AfterConnect<Conn, Open> finish,
                                                    RaceBounds bounds) {
  auto left = order.arrange(std::move(addresses));
  std::optional<Error> last;
  while (!left.empty() && ConnectClock::now() < bounds.deadline) {
    auto won = co_await connect_first<Conn>(left, connect, bounds);
    if (!won) co_return last ? *last : won.error();
    const auto chosen = left[won->index];
    auto open = co_await finish(std::move(won->conn));
    if (open) {
      order.opened(chosen);
      co_return open;
    }
    order.failed(chosen);
    if (open.error().retry_after) co_return open.error();
    last = open.error();
    std::rotate(left.begin(), left.begin() + static_cast<std::ptrdiff_t>(won->index), left.end());
    left.erase(left.begin());
  }
  co_return last ? *last : Error{ErrorKind::timeout, "timed out"};
}

}  // namespace tickvane::feed
