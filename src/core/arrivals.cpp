/*
 * Finds newcomers by comparing a list with its last look, and keeps a time for each while its mark
 * is lit. ViewArrivals gets the newcomers from Arrivals and stamps them with the caller's `now`.
 */
#include "core/arrivals.hpp"

#include <algorithm>

#include "core/marks.hpp"

namespace tickvane::core {

std::vector<std::string> Arrivals::look(const ListKey& key, std::span<const std::string_view> syms) {
  std::vector<std::string> arrived;
  const bool same_list = key_ == key;
  // Most looks find the list as it was: then nothing is sorted or copied.
  if (same_list && std::equal(syms.begin(), syms.end(), last_.begin(), last_.end())) return arrived;
  if (same_list) {
    for (const std::string_view sym : syms)
      if (!std::binary_search(sorted_.begin(), sorted_.end(), sym, std::less<>()))
        arrived.emplace_back(sym);
  } else {
    // Another list has no earlier look to compare with, so nothing is reported and its symbols
    // become the base for the next look.
    key_ = key;
  }
  last_.assign(syms.begin(), syms.end());
  sorted_ = last_;
  std::sort(sorted_.begin(), sorted_.end());
  return arrived;
}

void ViewArrivals::look(const ListKey& key, std::span<const std::string_view> syms,
                        FeedClock::time_point now) {
  // Has to come before arrivals_.look(), which stores the new key.
  if (!arrivals_.watches(key)) marks_.clear();
  std::erase_if(marks_, [now](const auto& mark) { return !lit(mark.second, NEW_FOR, now); });
  for (std::string& sym : arrivals_.look(key, syms)) {
    // A symbol that left and came back keeps one mark, with the new time.
    std::erase_if(marks_, [&](const auto& mark) { return mark.first == sym; });
    marks_.emplace_back(std::move(sym), now);
  }
}

std::optional<FeedClock::time_point> ViewArrivals::since(std::string_view sym,
                                                         FeedClock::time_point now) const {
  // Marks are dropped only in look(), so one may have run out since.
  for (const auto& [marked, at] : marks_)
    if (marked == sym && lit(at, NEW_FOR, now)) return at;
  return std::nullopt;
}

}  // namespace tickvane::core
