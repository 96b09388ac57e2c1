#include "feed/wake_watch.hpp"

#include <sys/timerfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>

namespace tickvane::feed {

namespace asio = boost::asio;

namespace {

boost::system::error_code last_error() { return {errno, boost::system::system_category()}; }

}  // namespace

Result<WakeWatch> WakeWatch::make(const asio::any_io_executor& ex) {
  const int fd = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd < 0) return classify(last_error(), "wake timer");
  WakeWatch watch(asio::posix::stream_descriptor(ex, fd));
  if (auto ec = watch.arm()) return classify(ec, "wake timer");
  return watch;
}

// A read that reports the cancel also ends the timer's watch for clock changes, so it is
// armed again each time.
boost::system::error_code WakeWatch::arm() {
  itimerspec far{};
  far.it_value.tv_sec = std::int64_t{1} << 33;  // the 23rd century: never, in practice
  if (::timerfd_settime(fd_.native_handle(), TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &far,
                        nullptr) != 0)
    return last_error();
  return {};
}

asio::awaitable<boost::system::error_code> WakeWatch::next() {
  for (;;) {
    auto [ec] = co_await fd_.async_wait(asio::posix::descriptor_base::wait_read,
                                        asio::as_tuple(asio::use_awaitable));
    if (ec) co_return ec;
    // ECANCELED for a clock change; the count of expiries should the far time ever come.
    std::uint64_t expiries = 0;
    if (::read(fd_.native_handle(), &expiries, sizeof expiries) < 0 && errno == EAGAIN) continue;
    co_return arm();
  }
}

}  // namespace tickvane::feed
