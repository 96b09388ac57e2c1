#include "main/foreground.hpp"

#include <chrono>
#include <variant>

#include "core/keys.hpp"
#include "main/feed_task.hpp"
#include "ui/frame.hpp"
#include "ui/layout.hpp"
#include "ui/term/screen.hpp"
#include "ui/term/terminal.hpp"

namespace tickvane {

namespace {

constexpr std::chrono::milliseconds kEventWait{100};
constexpr std::size_t kPageWhenUnknown = 20;

class Foreground {
 public:
  explicit Foreground(AppHandle app) : app_(std::move(app)) {}

  // One iteration: measure, draw, wait for and handle at most one event.
  // Returns true when the user asked to quit.
  Result<bool> step() {
    Result<term::Rect> size = terminal_.size();
    if (size) last_size_ = *size;
    const std::size_t page = page_size_for(size);
    render_frame(app_, screen_.begin_frame(last_size_));
    if (Status s = screen_.flush(terminal_.output_fd()); !s) return s.error();
    auto event = terminal_.next_event(kEventWait);
    if (!event) return event.error();
    const auto* key = *event ? std::get_if<KeyEvent>(&**event) : nullptr;
    if (!key) return false;  // nothing came, or a mouse report or resize: just redraw
    return app_->with_lock([&](App& a) { return handle_key(*key, a, page); });
  }

  term::Terminal& terminal() { return terminal_; }

 private:
  AppHandle app_;
  term::Terminal terminal_;
  term::Screen screen_;
  term::Rect last_size_{0, 0, 80, 24};
};

}  // namespace

std::size_t page_size_for(const Result<term::Rect>& size) {
  return size ? rows_per_page(*size) : kPageWhenUnknown;
}

Status run_foreground(const Args& args, boost::asio::io_context& io) {
  AppHandle app = make_shared_app(args.max_rows);
  Foreground fg(app);
  if (Status s = fg.terminal().enter(); !s) return s;
  start_feed_task(io, args, app);
  for (;;) {
    Result<bool> quit = fg.step();
    if (!quit) return quit.error();  // the Terminal gives the screen back as it goes
    if (*quit) return fg.terminal().restore();
  }
}

}  // namespace tickvane
