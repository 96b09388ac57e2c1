#pragma once
// The one mutable state of the client and the locked, shared handle to it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "core/ah_list.hpp"
#include "core/connection.hpp"
#include "core/order.hpp"
#include "core/records.hpp"
#include "core/symbol_map.hpp"

namespace tickvane::core {

// Compares what it points to: a list held by reference, compared by value.
template <class T>
struct SameAs {
  const T* value = nullptr;
  bool operator==(const SameAs& other) const { return *value == *other.value; }
};

// What of App a frame shows, as values: two states that compare equal draw
// the same frame. The market data counts by the versions its own mutators
// raise; the view, the connection flag and state and the row cap count by
// value. The texts are held as Text and the held symbols as List: a copy to
// keep, a view to compare without copying, and so the watch list as Rows. The
// age of the data is left out: it changes with the clock, which the
// foreground watches itself (ui/status.hpp).
template <class Text, class List, class Rows>
struct ShownAs {
  std::uint64_t symbols = 0;      // symbol_map.version()
  std::uint64_t after_hours = 0;  // ah_rows.version()
  bool connected = false;
  std::size_t tab = 0;
  std::uint64_t scroll = 0;
  std::uint64_t max_rows = 0;
  bool search_mode = false;
  Text search_query;
  ChosenOrders orders{};
  bool help_open = false;
  std::uint64_t help_scroll = 0;
  bool paused = false;
  List held;
  Text copied;
  Text record;
  std::uint64_t record_scroll = 0;
  Rows watch;
  FeedPhase phase = FeedPhase::connecting;
  ErrorKind reason = ErrorKind::other;
  Text detail;
  std::optional<FeedClock::time_point> next_attempt;
  bool operator==(const ShownAs&) const = default;
};
using Shown = ShownAs<std::string, std::vector<std::string>, std::vector<SymbolRow>>;
using ShownView =
    ShownAs<std::string_view, SameAs<std::vector<std::string>>, SameAs<std::vector<SymbolRow>>>;

struct App {
  AhList ah_rows;
  std::string search_query;
  SymbolMap symbol_map;
  std::size_t tab = 0;  // an index of ALL_TABS (core/tabs.hpp)
  // The order chosen on each tab, kept while other tabs are shown.
  ChosenOrders orders{};
  std::uint64_t scroll = 0;
  std::uint64_t max_rows = 0;
  bool connected = false;
  bool search_mode = false;
  // The help screen covers the table, scrolled by its own position.
  bool help_open = false;
  std::uint64_t help_scroll = 0;
  // While paused, the current tab shows these symbols in this order, with
  // their values as they come, whatever the tab's filter and order say.
  bool paused = false;
  std::vector<std::string> held;
  // The symbol last copied to the clipboard, while the footer says so.
  std::string copied;
  // The symbol whose whole record a box shows over the table; empty: none.
  std::string record;
  std::uint64_t record_scroll = 0;  // its first line shown
  // The watch list, in its order: for each symbol a record that holds the
  // symbol alone, which its row shows while the market has none of it.
  std::vector<SymbolRow> watch;
  Connection connection;

  explicit App(std::uint64_t max_rows_setting) : max_rows(max_rows_setting) {}

  // Rows of the current tab when it is a symbol tab, in display order, at most
  // max_rows; none otherwise.
  std::vector<SymbolRow> get_rows() const;
  // The same rows in place in symbol_map, without copying them: valid until
  // the map next changes, so only while the lock is held.
  std::vector<const SymbolRow*> row_refs() const;
  // Number of rows of the current tab, of either kind.
  std::size_t total_rows() const;

  Shown shown() const {
    return {symbol_map.version(), ah_rows.version(), connected, tab, scroll, max_rows,
            search_mode, search_query, orders, help_open, help_scroll, paused, held, copied, record,
            record_scroll, watch, connection.phase, connection.reason, connection.detail, connection.next_attempt};
  }
  ShownView shown_view() const {
    return {symbol_map.version(), ah_rows.version(), connected, tab, scroll, max_rows,
            search_mode, search_query, orders, help_open, help_scroll, paused, {&held}, copied, record,
            record_scroll, {&watch}, connection.phase, connection.reason, connection.detail, connection.next_attempt};
  }
};

// The App behind the program's only lock, shared by reference count.
class SharedApp {
 public:
  explicit SharedApp(std::uint64_t max_rows) : app_(max_rows) { remember_shown(); }

  // Runs f(App&) with the lock held. An exception escaping f while the state
  // may be half-changed is a defect: noexcept turns it into termination.
  // When f changed what a frame shows (App::shown), the change count goes up
  // and the change hook runs after the lock is released.
  template <class F>
  decltype(auto) with_lock(F&& f) noexcept {
    // Destroyed in reverse: `seen` while the lock is held, then `hold`, then `notice`.
    Notice notice{*this};
    std::lock_guard<std::mutex> hold(mutex_);
    Seen seen{notice};
    return f(app_);
  }

  // How many holds of the lock have changed what a frame shows, read without
  // taking it. Read under the lock, it is the count of the state in hand: a
  // frame drawn at one count and a later equal count show the same.
  std::uint64_t changes() const { return published_.load(std::memory_order_acquire); }

  // Sets the hook that learns of every change. It runs on the thread that made
  // the change, outside the lock, so it must be cheap and must not block. Set
  // it before the handle is shared with another thread.
  void on_change(std::function<void()> hook) { hook_ = std::move(hook); }

 private:
  struct Notice {
    SharedApp& owner;
    bool changed = false;
    ~Notice() {
      if (changed && owner.hook_) owner.hook_();
    }
  };
  // Compares with the state of the last change, not a copy taken per hold:
  // the feed holds the lock for every message, and that must not copy the query.
  struct Seen {
    Notice& notice;
    ~Seen() {
      SharedApp& s = notice.owner;
      notice.changed = s.app_.shown_view() != s.last_shown_;
      if (!notice.changed) return;
      s.remember_shown();
      s.published_.store(s.published_.load(std::memory_order_relaxed) + 1,
                         std::memory_order_release);
    }
  };

  void remember_shown() {
    last_query_ = app_.search_query;
    last_copied_ = app_.copied;
    last_record_ = app_.record;
    last_held_ = app_.held;
    last_watch_ = app_.watch;
    last_shown_ = app_.shown_view();
    last_shown_.search_query = last_query_;
    last_shown_.copied = last_copied_;
    last_shown_.record = last_record_;
    last_shown_.held = {&last_held_};
    last_shown_.watch = {&last_watch_};
    last_detail_ = app_.connection.detail;
    last_shown_.detail = last_detail_;
  }

  std::mutex mutex_;
  App app_;
  // Own what last_shown_ views.
  std::string last_query_;
  std::string last_copied_;
  std::string last_record_;
  std::vector<std::string> last_held_;
  std::vector<SymbolRow> last_watch_;
  std::string last_detail_;
  ShownView last_shown_;  // as of the last change
  std::atomic<std::uint64_t> published_{0};
  std::function<void()> hook_;
};

using AppHandle = std::shared_ptr<SharedApp>;

inline AppHandle make_shared_app(std::uint64_t max_rows) {
  return std::make_shared<SharedApp>(max_rows);
}

inline void set_connected(const AppHandle& app, bool value) {
  app->with_lock([value](App& a) { a.connected = value; });
}

}  // namespace tickvane::core
