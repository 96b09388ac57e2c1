#include "main/foreground.hpp"

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/keys.hpp"
#include "core/watch.hpp"
#include "main/colours.hpp"
#include "main/feed_task.hpp"
#include "ui/frame.hpp"
#include "ui/help.hpp"
#include "ui/layout.hpp"
#include "ui/pointer.hpp"
#include "ui/term/clipboard.hpp"
#include "ui/term/io.hpp"
#include "ui/term/screen.hpp"
#include "ui/term/terminal.hpp"
#include "ui/term/wakeup.hpp"

namespace tickvane::program {

namespace {

using core::App;
using core::AppHandle;
using core::Effect;
using core::handle_key;
using core::make_shared_app;

using Clock = std::chrono::steady_clock;

// Feed changes closer together than this share one frame. A frame costs well
// under a millisecond; at 16 ms apart a flood of messages costs at most about
// 60 frames a second, and a change that lands just after a frame waits 16 ms.
constexpr std::chrono::milliseconds FRAME_INTERVAL{16};
// While changes keep coming, frames are further apart: a busy market then
// costs half the frames, and a change waits at most this long. A change after
// a quiet spell is still drawn at once.
constexpr std::chrono::milliseconds BUSY_INTERVAL{33};
// Two frames closer than this (both for the feed) mean changes keep coming.
constexpr std::chrono::milliseconds BUSY_GAP = 2 * BUSY_INTERVAL;
constexpr std::size_t PAGE_WHEN_UNKNOWN = 20;
constexpr term::Rect SIZE_WHEN_UNKNOWN{0, 0, 80, 24};
// How long the footer says which symbol was copied.
constexpr std::chrono::seconds COPIED_SHOWN{2};
// The terminal's bell, written alone after the frame.
constexpr std::string_view BELL = "\a";

// What an action did, and the symbol it copied, if it did.
struct Done {
  Effect effect = Effect::None;
  std::string copied;
};

class Foreground {
 public:
  Foreground(AppHandle app, std::shared_ptr<term::Wakeup> wake)
      : app_(std::move(app)), wake_(std::move(wake)) {}

  // What pulls the feed's next attempt forward when a key asks for it.
  void on_retry(std::function<void()> retry) { retry_ = std::move(retry); }

  // One iteration: draw if what the screen shows has changed and the
  // terminal has read the frame before, then sleep until an event, a feed
  // change, the end of the frame interval or the terminal's answer, and handle
  // every event already there. Returns true when the user asked to quit.
  Result<bool> step() {
    if (copied_until_ && Clock::now() >= *copied_until_) {
      copied_until_.reset();
      app_->with_lock([](App& a) { core::apply(core::act(core::Act::ForgetCopy), a, {}); });
      user_waits_ = true;  // drawn at once, as a key would be
    }
    // A feed change waits for the interval after the last frame to pass; an
    // event the user caused is drawn at once. Either waits while the frame
    // before is still on its way, and then goes out with all that came meanwhile.
    const bool due = user_waits_ || (looking_ && Clock::now() >= last_frame_ + interval_);
    const bool paced = due && !terminal_.may_write();
    if (due && !paced) {
      if (Status s = look(); !s) return s.error();
    }

    // Until the answer (or its bound), until that look, or with nothing
    // pending until the clock dates the frame on screen, if ever.
    auto until = paced     ? terminal_.write_deadline()
                 : looking_ ? last_frame_ + interval_
                            : stale_at_.value_or(term::Terminal::NEVER);
    if (copied_until_) until = std::min(until, *copied_until_);
    auto event = terminal_.next_event(until, paced || looking_ ? nullptr : wake_.get());
    if (!event) return event.error();
    if (!*event) {
      looking_ = true;  // woken by a change or an answer, or the wait is over
      return false;
    }
    user_waits_ = true;
    return handle_batch(std::move(**event));
  }

  term::Terminal& terminal() { return terminal_; }

 private:
  // `first`, then every event already waiting, in order, before the next
  // frame: a paste of many keys costs one frame. Quit ends it at once.
  Result<bool> handle_batch(term::Event first) {
    core::Page page = page_for(current_size());
    for (std::optional<term::Event> event = std::move(first); event;) {
      if (const auto* key = std::get_if<KeyEvent>(&*event)) {
        const Result<bool> quit =
            act(app_->with_lock([&](App& a) { return done(handle_key(*key, a, page), a); }));
        if (!quit || *quit) return quit;
      } else if (const auto* mouse = std::get_if<term::MouseEvent>(&*event)) {
        // Placed on the frame on screen, without the lock: a click answers
        // what the person saw there, whatever the market did since.
        const ui::DrawnFrame* drawn = frames_.last();
        if (const auto pointer = drawn ? ui::point_at(*mouse, *drawn) : std::nullopt) {
          const Result<bool> quit = act(app_->with_lock(
              [&](App& a) { return done(core::handle_pointer(*pointer, a, page), a); }));
          if (!quit || *quit) return quit;
        }
      } else if (std::holds_alternative<term::RepaintEvent>(*event)) {
        invalidate();
      } else if (std::holds_alternative<term::ResizeEvent>(*event)) {
        page = page_for(measure());
      }
      auto next = terminal_.next_event(Clock::now());
      if (!next) return next.error();
      event = std::move(*next);
    }
    return false;
  }

  static Done done(Effect effect, const App& app) {
    if (effect == Effect::Reconnect && !app.connection.quiet(Clock::now())) effect = Effect::None;
    return {effect, effect == Effect::Copied ? app.copied : std::string()};
  }

  // Does what an action leaves to the loop; true when it asked to quit.
  Result<bool> act(const Done& d) {
    switch (d.effect) {
      case Effect::Quit:
        return true;
      case Effect::Suspend:
        if (Status s = terminal_.suspend(); !s) return s.error();
        invalidate();
        break;
      case Effect::Repaint:
        invalidate();
        break;
      case Effect::Copied:
        if (Status s = term::write_all(terminal_.output_fd(), term::clipboard_sequence(d.copied)); !s)
          return s.error();
        copied_until_ = Clock::now() + COPIED_SHOWN;
        break;
      case Effect::Retry:
      case Effect::Reconnect:
        if (retry_) retry_();  // outside the lock: the feed takes it on its own strand
        break;
      case Effect::None:
        break;
    }
    return false;
  }

  // The terminal's size; when it cannot be read, the last size read stays
  // the frame's.
  Result<term::Rect> measure() {
    Result<term::Rect> size = terminal_.size();
    if (size) last_size_ = *size;
    size_stale_ = !size;
    return size;
  }

  // The size is read again only after a resize, a repaint or a failed
  // read; a resize reads it itself.
  Result<term::Rect> current_size() {
    if (size_stale_) return measure();
    return last_size_;
  }

  // Whatever the screen shows now, and perhaps its size, is not what was
  // drawn (another program had the terminal, or the user asks for a repaint).
  void invalidate() {
    screen_.invalidate();
    size_stale_ = true;
  }

  // The clock has moved what the frame on screen shows (a countdown, the data's age).
  bool dated(Clock::time_point now) const { return stale_at_ && now >= *stale_at_; }

  // Draws the frame when what it shows has changed; the loop then looks
  // again when the interval ends.
  Status look() {
    // Cleared before the App is read: a change from here on wakes the loop
    // again, one that came before is in this frame.
    wake_->clear();
    const bool for_user = std::exchange(user_waits_, false);
    looking_ = false;
    static_cast<void>(current_size());  // the last size read stands in for one not read
    const auto now = Clock::now();
    if (app_->changes() == shown_ && !screen_.must_repaint(last_size_) && !dated(now))
      return ok_status();
    // Frames for the feed close together stretch the interval; a key's frame
    // neither counts nor waits.
    interval_ = !for_user && now - last_frame_ < BUSY_GAP ? BUSY_INTERVAL : FRAME_INTERVAL;
    const ui::FrameLook drawn = frames_.draw(app_, screen_, last_size_, now);
    shown_ = drawn.changes;
    stale_at_ = drawn.stale_at;
    last_frame_ = now;
    // A change meanwhile costs the feed no system call and this thread no wake.
    wake_->hold();
    looking_ = true;
    // A frame that would show what is on screen was not built: nothing to write.
    if (drawn.built)
      if (Status s = screen_.flush(terminal_); !s) return s;
    return drawn.bell ? term::write_all(terminal_.output_fd(), BELL) : ok_status();
  }

  AppHandle app_;
  std::shared_ptr<term::Wakeup> wake_;
  term::Terminal terminal_;
  term::Screen screen_;
  ui::FrameKeeper frames_;
  term::Rect last_size_ = SIZE_WHEN_UNKNOWN;
  bool size_stale_ = true;  // last_size_ is to be read again before the next frame
  std::uint64_t shown_ = 0;  // SharedApp::changes of the frame on screen
  std::optional<Clock::time_point> stale_at_;  // the clock dates the frame on screen then
  std::function<void()> retry_;
  Clock::time_point last_frame_{};
  std::chrono::milliseconds interval_ = FRAME_INTERVAL;  // after last_frame_
  bool user_waits_ = true;  // an event came since the last look; true so that the first iteration draws
  bool looking_ = false;  // the App is to be looked at when the frame interval ends
  std::optional<Clock::time_point> copied_until_;  // when the footer stops naming the copy
};

}  // namespace

core::Page page_for(const Result<term::Rect>& size) {
  const ui::TableLayout table = ui::screen_layout(size ? *size : SIZE_WHEN_UNKNOWN).table;
  return {size ? table.rows.height : PAGE_WHEN_UNKNOWN, ui::help_rows(table.rows.width)};
}

Status run_foreground(const Args& args, boost::asio::io_context& io) {
  Result<std::shared_ptr<term::Wakeup>> wake = term::Wakeup::create();
  if (!wake) return wake.error();
  AppHandle app = make_shared_app(args.max_rows);
  app->with_lock([&](App& a) {
    a.search_query = args.filter;
    for (const std::string& sym : core::read_watch_list(args.watch)) core::toggle_watch(a, sym);
    a.alert = args.alert;
  });
  // The hook keeps the wake-up alive for as long as the feed task holds the App.
  app->on_change([w = *wake] { w->notify(); });
  Foreground fg(app, *wake);
  if (Status s = fg.terminal().enter(); !s) return s;
  // Chosen before the first frame, and kept: every frame reads the same scheme.
  Result<ui::Scheme> scheme =
      terminal_scheme(fg.terminal(), environment_traits(args.theme, [](const char* name) {
        return std::getenv(name);
      }));
  if (!scheme) return scheme.error();
  ui::use_scheme(*scheme);
  const FeedTask feed = start_feed_task(io, args, app);
  // The feed outlives the Terminal's handlers: the run time ends after this returns.
  fg.terminal().notify_before_ending(feed.ending->ask_fd(), feed.ending->done_fd());
  fg.on_retry([trigger = feed.retry] { trigger->retry_now(); });
  for (;;) {
    Result<bool> quit = fg.step();
    if (!quit) return quit.error();  // the Terminal gives the screen back as it goes
    if (*quit) return fg.terminal().restore();
  }
}

}  // namespace tickvane::program
