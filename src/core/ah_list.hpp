#pragma once
// The after-hours list as the feed last sent it, with a version that goes up
// whenever the list changes: whether a frame is due can then be told without
// comparing the lists. Only the mutators below change the list, and each
// raises the version when it does.
#include <cstdint>
#include <utility>
#include <vector>

#include "core/records.hpp"

namespace tickvane::core {

class AhList {
 public:
  using const_iterator = std::vector<AhRow>::const_iterator;

  // Takes `rows` as the whole list; the old list is left in `rows`, so that
  // whoever holds it frees it (outside the lock, for the feed).
  void replace(std::vector<AhRow>& rows) {
    if (rows != rows_) ++version_;
    rows_.swap(rows);
  }
  AhList& operator=(std::vector<AhRow> rows) {
    replace(rows);
    return *this;
  }
  void push_back(AhRow row) {
    rows_.push_back(std::move(row));
    ++version_;
  }

  const_iterator begin() const { return rows_.begin(); }
  const_iterator end() const { return rows_.end(); }
  std::size_t size() const { return rows_.size(); }
  std::uint64_t version() const { return version_; }

  // Equal rows in the same order; the versions are not compared.
  friend bool operator==(const AhList& a, const AhList& b) { return a.rows_ == b.rows_; }

 private:
  std::vector<AhRow> rows_;
  std::uint64_t version_ = 0;
};

}  // namespace tickvane::core
