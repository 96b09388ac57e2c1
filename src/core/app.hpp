#pragma once
// The one mutable state of the client and the locked, shared handle to it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/ah_list.hpp"
#include "core/connection.hpp"
#include "core/filter.hpp"
#include "core/order.hpp"
#include "core/records.hpp"
#include "core/symbol_map.hpp"

namespace tickvane::core {

struct App {
  AhList ah_rows;
  std::string search_query;
  SymbolMap symbol_map;
  std::size_t tab = 0;  // an index of ALL_TABS (core/tabs.hpp)
  // The order chosen on each tab, kept while other tabs are shown.
  ChosenOrders orders{};
  std::uint64_t scroll = 0;
  std::uint64_t max_rows = 0;
  bool search_mode = false;
  // The help screen covers the table, scrolled by its own position.
  bool help_open = false;
  std::uint64_t help_scroll = 0;
  // While paused, the current tab shows these symbols in this order, with
  // their values as they come, whatever the tab's filter and order say.
  bool paused = false;
  std::vector<std::string> held;
  // Ring the terminal's bell when a symbol enters the first page of the tab.
  bool alert = false;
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

  // The feed task has a working connection: its last report was that the feed opened.
  bool connected() const { return connection.phase == FeedPhase::open; }

  // Rows of the current tab when it is a symbol tab, in display order, at most
  // max_rows; none otherwise. In place in symbol_map, without copying them:
  // valid until the map next changes, so only while the lock is held.
  std::vector<const SymbolRow*> row_refs() const;
  // Number of rows of the current tab, of either kind.
  std::size_t total_rows() const;

  // The search line as read for the walks, read again only once it changed:
  // the walks of every frame and key read it without parsing the line.
  const SearchFilter& search_filter() const { return read_search(search_query, search_read_); }

 private:
  mutable SearchFilter search_read_;  // under the lock, as the App is
};

// The App behind the program's only lock, shared by reference count.
class SharedApp {
 public:
  explicit SharedApp(std::uint64_t max_rows) : app_(max_rows) {}

  // Runs f(App&) with the lock held: a hold that may change the App. An
  // exception escaping f while the state may be half-changed is a defect:
  // noexcept turns it into termination. The change count goes up before the
  // lock is released, and the change hook runs after.
  template <class F>
  decltype(auto) with_lock(F&& f) noexcept {
    // Destroyed in reverse: `raise` while the lock is held, then `hold`, then `notice`.
    Notice notice{*this};
    std::lock_guard<std::mutex> hold(mutex_);
    Raise raise{*this};
    return f(app_);
  }

  // Runs f(const App&) with the lock held: a hold that only reads, which
  // neither raises the count nor runs the hook.
  template <class F>
  decltype(auto) read(F&& f) noexcept {
    std::lock_guard<std::mutex> hold(mutex_);
    return f(std::as_const(app_));
  }

  // How many holds may have changed the App, read without taking the lock.
  // Read under the lock, it is the count of the state in hand: a state read
  // at one count and again at an equal count is the same state. Whether a
  // change shows is for the reader to tell (ui/frame.hpp compares what
  // frames show); the count only says when to look.
  std::uint64_t changes() const { return published_.load(std::memory_order_acquire); }

  // Sets the hook that learns of every change. It runs on the thread that made
  // the change, outside the lock, so it must be cheap and must not block. Set
  // it before the handle is shared with another thread.
  void on_change(std::function<void()> hook) { hook_ = std::move(hook); }

 private:
  struct Notice {
    SharedApp& owner;
    ~Notice() {
      if (owner.hook_) owner.hook_();
    }
  };
  struct Raise {
    SharedApp& owner;
    ~Raise() {
      owner.published_.store(owner.published_.load(std::memory_order_relaxed) + 1,
                             std::memory_order_release);
    }
  };

  std::mutex mutex_;
  App app_;
  std::atomic<std::uint64_t> published_{0};
  std::function<void()> hook_;
};

using AppHandle = std::shared_ptr<SharedApp>;

inline AppHandle make_shared_app(std::uint64_t max_rows) {
  return std::make_shared<SharedApp>(max_rows);
}

}  // namespace tickvane::core
