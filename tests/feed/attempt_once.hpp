#pragma once
// One feed attempt on its own, run to its end: what ended it, as the loop would see it.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>

#include "feed/feed_loop.hpp"
#include "recording_sink.hpp"

namespace tickvane::feed::feed_test {

inline Error attempt_once(const FeedAttempt& attempt) {
  boost::asio::io_context io;
  RecordingSink sink;
  auto end = boost::asio::co_spawn(io, attempt(sink), boost::asio::use_future);
  io.run();
  return end.get();
}

}  // namespace tickvane::feed::feed_test
