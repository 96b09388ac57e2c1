// The program's entry to the QUIC feed, apart so tests can drive the task with their own sink.
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/strand.hpp>

#include "core/ws_message.hpp"
#include "feed/quic_client.hpp"

namespace tickvane {

void start_quic_feed(boost::asio::io_context& io, std::string quic_url, std::string api_key,
                     AppHandle app, FeedOptions options) {
  boost::asio::co_spawn(boost::asio::make_strand(io),
                        quic_consumer_loop(std::move(app), std::move(quic_url),
                                           std::move(api_key), options, apply_ws_message),
                        boost::asio::detached);
}

}  // namespace tickvane
