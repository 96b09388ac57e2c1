#pragma once
// The few entries with the largest keys, as the header lists them.
#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>

namespace tickvane::core {

// The SIZE entries with the largest keys, best first; of equal keys, the one
// whose value tie_before puts first. With a total tie order the result does
// not depend on the order of the offers. The tie order is passed to each
// call rather than kept, so a copy refers to nothing of its maker.
template <class Key, class Value, std::size_t SIZE = 3>
class Podium {
 public:
  template <class TieBefore>
  void offer(Key key, const Value& value, const TieBefore& tie_before) {
    std::size_t i = size_;
    while (i > 0 && ahead(key, value, i - 1, tie_before)) --i;
    if (i == SIZE) return;
    for (std::size_t j = std::min(size_, SIZE - 1); j > i; --j) {
      keys_[j] = keys_[j - 1];
      values_[j] = values_[j - 1];
    }
    keys_[i] = key;
    values_[i] = value;
    size_ = std::min(size_ + 1, SIZE);
  }

  // Where value stands, if it does.
  std::optional<std::size_t> find(const Value& value) const {
    for (std::size_t i = 0; i < size_; ++i)
      if (values_[i] == value) return i;
    return std::nullopt;
  }
  void erase(std::size_t i) {
    for (; i + 1 < size_; ++i) {
      keys_[i] = keys_[i + 1];
      values_[i] = values_[i + 1];
    }
    --size_;
  }
  void clear() { size_ = 0; }

  std::size_t size() const { return size_; }
  const Key& key(std::size_t i) const { return keys_[i]; }
  const Value& value(std::size_t i) const { return values_[i]; }

 private:
  template <class TieBefore>
  bool ahead(const Key& key, const Value& value, std::size_t i, const TieBefore& tie_before) const {
    if (key != keys_[i]) return key > keys_[i];
    return tie_before(value, values_[i]);
  }

  std::array<Key, SIZE> keys_{};
  std::array<Value, SIZE> values_{};
  std::size_t size_ = 0;
};

}  // namespace tickvane::core
