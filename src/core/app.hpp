#pragma once
// The one mutable state of the client and the locked, shared handle to it.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/records.hpp"
#include "core/symbol_map.hpp"

namespace tickvane {

inline constexpr std::size_t AH_TAB = 8;  // the after-hours tab; 0..7 index TABS

struct App {
  std::vector<AhRow> ah_rows;
  std::string search_query;
  SymbolMap symbol_map;
  std::size_t tab = 0;
  std::uint64_t scroll = 0;
  std::uint64_t max_rows = 0;
  bool connected = false;
  bool search_mode = false;
  // Goes up with every change of anything a frame shows: market data, the
  // connection, the view. Two frames drawn at the same count are the same.
  std::uint64_t changes = 0;

  explicit App(std::uint64_t max_rows_setting) : max_rows(max_rows_setting) {}

  // Rows of the current symbol tab (tab 0..7) in display order, at most max_rows.
  std::vector<SymbolRow> get_rows() const;
  // Number of rows of the current tab, any of 0..8.
  std::size_t total_rows() const;
};

// The App behind the program's only lock, shared by reference count.
class SharedApp {
 public:
  explicit SharedApp(std::uint64_t max_rows) : app_(max_rows) {}

  // Runs f(App&) with the lock held. An exception escaping f while the state
  // may be half-changed is a defect: noexcept turns it into termination.
  // When f raised App::changes, the change hook runs after the lock is released.
  template <class F>
  decltype(auto) with_lock(F&& f) noexcept {
    // Destroyed in reverse: `seen` while the lock is held, then `hold`, then `notice`.
    Notice notice{*this};
    std::lock_guard<std::mutex> hold(mutex_);
    Seen seen{notice, app_.changes};
    return f(app_);
  }

  // App::changes as of the last release of the lock, read without taking it.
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
  struct Seen {
    Notice& notice;
    std::uint64_t before;
    ~Seen() {
      SharedApp& s = notice.owner;
      notice.changed = s.app_.changes != before;
      if (notice.changed) s.published_.store(s.app_.changes, std::memory_order_release);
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

inline void set_connected(const AppHandle& app, bool value) {
  app->with_lock([value](App& a) {
    if (a.connected == value) return;
    a.connected = value;
    ++a.changes;
  });
}

}  // namespace tickvane
