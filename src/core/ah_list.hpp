#pragma once
// The after-hours list as the feed last sent it. A new list is swapped in, so
// that the old one is freed by whoever sent the new one, outside the lock.
#include <utility>
#include <vector>

#include "core/records.hpp"

namespace tickvane::core {

class AhList {
 public:
  using const_iterator = std::vector<AhRow>::const_iterator;

  // Takes `rows` as the whole list; the old list is left in `rows`, so that
  // whoever holds it frees it (outside the lock, for the feed).
  void replace(std::vector<AhRow>& rows) { rows_.swap(rows); }
  AhList& operator=(std::vector<AhRow> rows) {
    replace(rows);
    return *this;
  }
  void push_back(AhRow row) { rows_.push_back(std::move(row)); }

  const_iterator begin() const { return rows_.begin(); }
  const_iterator end() const { return rows_.end(); }
  std::size_t size() const { return rows_.size(); }

  // Equal rows in the same order.
  friend bool operator==(const AhList& a, const AhList& b) { return a.rows_ == b.rows_; }

 private:
  std::vector<AhRow> rows_;
};

}  // namespace tickvane::core
