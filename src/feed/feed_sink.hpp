#pragma once
// What a transport reports about its connection, and nothing about what the messages mean.
#include <string_view>

namespace tickvane::feed {

// Called on the feed's strand, one call at a time, in the order things happen.
class FeedSink {
 public:
  virtual ~FeedSink() = default;
  // The feed is open: the handshake (and, over QUIC, authentication) succeeded.
  virtual void opened() = 0;
  // One message text, in order of arrival.
  virtual void message(std::string_view text) = 0;
  // Every message received so far has been handed over, and the transport is
  // about to wait for more: a sink that gathers messages acts on them now.
  virtual void caught_up() {}
  // The connection has ended, or is ending. May come more than once for one connection,
  // and also when no connection was ever opened.
  virtual void ended() = 0;
};

}  // namespace tickvane::feed
