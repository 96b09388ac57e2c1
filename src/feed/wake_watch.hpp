#pragma once
// Hears when the machine wakes from sleep, or the wall clock is set: the kernel cancels a
// wall-clock timer armed with TFD_TIMER_CANCEL_ON_SET on either (it counts a resume as a
// clock change). The timer is armed centuries ahead, so between such events nothing wakes.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>

#include "feed/feed_error.hpp"

namespace tickvane::feed {

class WakeWatch {
 public:
  static Result<WakeWatch> make(const boost::asio::any_io_executor& ex);

  // Returns at the next wake or clock change after the call, with no error; or with the
  // error that ended the watch (cancelled, among others).
  boost::asio::awaitable<boost::system::error_code> next();
  // Ends a waiting next() with operation_aborted.
  void cancel() { fd_.cancel(); }

 private:
  explicit WakeWatch(boost::asio::posix::stream_descriptor fd) : fd_(std::move(fd)) {}
  boost::system::error_code arm();

  boost::asio::posix::stream_descriptor fd_;
};

}  // namespace tickvane::feed
