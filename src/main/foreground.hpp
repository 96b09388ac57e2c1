#pragma once
// Start-up after the settings, and the foreground draw-and-key loop.
#include <boost/asio/io_context.hpp>

#include "base/error.hpp"
#include "main/settings.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::program {

// Rows that one page key moves: the data rows the table shows on a terminal of
// this size (20 when the size is unknown).
std::size_t page_size_for(const Result<term::Rect>& size);

// Takes over the terminal, starts the feed task and runs the loop until the
// user quits (success) or drawing, waiting or reading fails. The terminal is
// given back on every path before this returns.
Status run_foreground(const Args& args, boost::asio::io_context& io);

}  // namespace tickvane::program
