#include "main/foreground.hpp"

#include <chrono>
#include <memory>
#include <variant>

#include "core/keys.hpp"
#include "main/feed_task.hpp"
#include "ui/frame.hpp"
#include "ui/layout.hpp"
#include "ui/term/screen.hpp"
#include "ui/term/terminal.hpp"
#include "ui/term/wakeup.hpp"

namespace tickvane {

namespace {

using Clock = std::chrono::steady_clock;

// The longest wait: with nothing happening, the loop still looks every 100 ms.
constexpr std::chrono::milliseconds kEventWait{100};
// Feed changes closer together than this share one frame. A frame costs well
// under a millisecond; at 16 ms apart a flood of messages costs at most about
// 60 frames a second, and a change that lands just after a frame waits 16 ms.
constexpr std::chrono::milliseconds kFrameInterval{16};
constexpr std::size_t kPageWhenUnknown = 20;

class Foreground {
 public:
  Foreground(AppHandle app, std::shared_ptr<term::Wakeup> wake)
      : app_(std::move(app)), wake_(std::move(wake)) {}

  // One iteration: draw if what the screen shows has changed, then wait for
  // and handle at most one event. Returns true when the user asked to quit.
  Result<bool> step() {
    const auto now = Clock::now();
    const bool changed = app_->changes() != shown_;
    // A feed change right after a frame waits for the interval to pass; an
    // event the user caused is drawn at once.
    const bool held = changed && !event_came_ && now < last_frame_ + kFrameInterval;
    // The terminal is measured only when a frame may be due: an idle loop
    // makes no call but its wait. A resize arrives as an event.
    if (event_came_ || (changed && !held)) {
      static_cast<void>(measure());  // the last size read stands in for one not read
      if (changed || screen_.must_repaint(last_size_)) {
        if (Status s = draw(now); !s) return s.error();
      }
    }

    const auto wait = held ? std::chrono::ceil<std::chrono::milliseconds>(
                                 last_frame_ + kFrameInterval - now)
                           : kEventWait;
    auto event = terminal_.next_event(wait, held ? nullptr : wake_.get());
    if (!event) return event.error();
    event_came_ = event->has_value();
    const auto* key = *event ? std::get_if<KeyEvent>(&**event) : nullptr;
    if (!key) return false;  // a wake-up, a timeout, a mouse report or a resize
    const std::size_t page = page_size_for(measure());
    return app_->with_lock([&](App& a) { return handle_key(*key, a, page); });
  }

  term::Terminal& terminal() { return terminal_; }

 private:
  // The terminal's size; when it cannot be read, the last size read stays
  // the frame's.
  Result<term::Rect> measure() {
    Result<term::Rect> size = terminal_.size();
    if (size) last_size_ = *size;
    return size;
  }

  Status draw(Clock::time_point now) {
    shown_ = render_frame(app_, screen_.begin_frame(last_size_));
    last_frame_ = now;
    return screen_.flush(terminal_.output_fd());
  }

  AppHandle app_;
  std::shared_ptr<term::Wakeup> wake_;
  term::Terminal terminal_;
  term::Screen screen_;
  term::Rect last_size_{0, 0, 80, 24};
  std::uint64_t shown_ = 0;  // App::changes of the frame on screen
  Clock::time_point last_frame_{};
  bool event_came_ = true;  // so that the first iteration measures and draws
};

}  // namespace

std::size_t page_size_for(const Result<term::Rect>& size) {
  return size ? rows_per_page(*size) : kPageWhenUnknown;
}

Status run_foreground(const Args& args, boost::asio::io_context& io) {
  Result<std::shared_ptr<term::Wakeup>> wake = term::Wakeup::create();
  if (!wake) return wake.error();
  AppHandle app = make_shared_app(args.max_rows);
  // The hook keeps the wake-up alive for as long as the feed task holds the App.
  app->on_change([w = *wake] { w->notify(); });
  Foreground fg(app, *wake);
  if (Status s = fg.terminal().enter(); !s) return s;
  start_feed_task(io, args, app);
  for (;;) {
    Result<bool> quit = fg.step();
    if (!quit) return quit.error();  // the Terminal gives the screen back as it goes
    if (*quit) return fg.terminal().restore();
  }
}

}  // namespace tickvane
