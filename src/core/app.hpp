#pragma once
// The one mutable state of the client and the locked, shared handle to it.
#include <cstdint>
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
  template <class F>
  decltype(auto) with_lock(F&& f) noexcept {
    std::lock_guard<std::mutex> hold(mutex_);
    return f(app_);
  }

 private:
  std::mutex mutex_;
  App app_;
};

using AppHandle = std::shared_ptr<SharedApp>;

inline AppHandle make_shared_app(std::uint64_t max_rows) {
  return std::make_shared<SharedApp>(max_rows);
}

inline void set_connected(const AppHandle& app, bool value) {
  app->with_lock([value](App& a) { a.connected = value; });
}

}  // namespace tickvane
