#pragma once
// Symbols arriving in a list a person watches: the rows on screen, or a tab's
// first page. A list is known by what chose it (ListKey); a symbol arrives when
// it is in the list and was not at the last look at the same list. Another tab,
// search, order, page or size is another list: what it shows first did not
// arrive, it was only brought into view.
#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/connection.hpp"
#include "core/order.hpp"

namespace tickvane::core {

// The terminal bell rings at most once in this long.
inline constexpr std::chrono::seconds BELL_GAP{5};

struct ListKey {
  std::size_t tab = 0;
  std::string query;
  std::uint64_t first = 0;  // the list's first row in the tab
  std::size_t places = 0;   // rows it holds at most
  bool paused = false;
  bool help_open = false;
  std::uint64_t refills = 0;  // SymbolMap::refills: a market stated afresh is no arrival
  std::optional<Order> order;  // the order the tab shows
  bool operator==(const ListKey&) const = default;
};

class Arrivals {
 public:
  // The symbols of `syms` that arrived since the last look, in their order;
  // `syms` is then the list of `key` as last seen.
  std::vector<std::string> look(const ListKey& key, std::span<const std::string_view> syms);
  // Whether the last look was at the list of `key`.
  bool watches(const ListKey& key) const { return key_ == key; }
  // The next look is the first, whatever its list.
  void forget() { key_.reset(); }

 private:
  std::optional<ListKey> key_;
  std::vector<std::string> last_;    // in the list's order
  std::vector<std::string> sorted_;  // the same, sorted
};

// The rows on screen and the symbols new to them, each marked for NEW_FOR
// from its arrival. Marks go when the list does (another tab, search, page, size).
class ViewArrivals {
 public:
  void look(const ListKey& key, std::span<const std::string_view> syms, FeedClock::time_point now);
  // When `sym` arrived, while its mark shows at `now`.
  std::optional<FeedClock::time_point> since(std::string_view sym, FeedClock::time_point now) const;
  // No list is watched: the marks go, and the next look is the first.
  void forget() {
    arrivals_.forget();
    marks_.clear();
  }

 private:
  Arrivals arrivals_;
  std::vector<std::pair<std::string, FeedClock::time_point>> marks_;
};

// The bell's rule: a ring asked for within BELL_GAP of the last one is dropped.
class BellRule {
 public:
  bool ring(FeedClock::time_point now) {
    if (rang_ && now < *rang_ + BELL_GAP) return false;
    rang_ = now;
    return true;
  }

 private:
  std::optional<FeedClock::time_point> rang_;
};

}  // namespace tickvane::core
