#pragma once
// Start-up after the settings, and the foreground draw-and-key loop.
#include <boost/asio/io_context.hpp>

#include "base/error.hpp"
#include "core/keys.hpp"
#include "main/settings.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::program {

// A page on a terminal of this size: the data rows the table shows, which one
// page key moves (20 when the size is unknown), and the rows the help takes.
core::Page page_for(const Result<term::Rect>& size);

// Takes over the terminal, starts the feed task and runs the loop until the
// user quits (success) or drawing, waiting or reading fails. The terminal is
// given back on every path before this returns.
Status run_foreground(const Args& args, boost::asio::io_context& io);

}  // namespace tickvane::program
