#include "core/overview.hpp"

#include <cmath>

namespace tickvane::core {
namespace {

// The sums go forward by adding and taking away values. After this many
// steps, or once a value this large came or went, they are summed afresh,
// so that rounding never adds up to anything an average would show.
constexpr std::uint32_t RESUM_AFTER = 1u << 16;
constexpr double HUGE_CHANGE = 1e9;

bool leads(const SymbolStats& s) { return s.last > 0; }    // counted and ranked by dvol
bool breaks(const SymbolStats& s) { return s.hodc != 0; }  // counted and ranked by hodc
bool summed(const SymbolStats& s) { return s.has_chg && s.sector != SymbolStats::NO_SECTOR; }

// Keeps a podium true after the record at `at` changed. One that fell back
// or left may let in a record that only a walk can find: the podium is then
// stale until refill().
template <class Key>
void restand(Podium<Key, std::size_t>& podium, bool& stale, std::size_t at, bool listed, Key key,
             const SymbolOrder& order) {
  if (stale) return;
  if (const auto i = podium.find(at)) {
    if (!listed || key < podium.key(*i)) {
      stale = true;
      return;
    }
    podium.erase(*i);
  }
  if (listed) podium.offer(key, at, order);
}

template <class Key, class Listed, class KeyOf>
void refill(Podium<Key, std::size_t>& podium, bool& stale, const SymbolOrder& order, Listed listed,
            KeyOf key_of) {
  if (!stale) return;
  podium.clear();
  for (std::size_t i = 0; i < order.stats.size(); ++i)
    if (listed(order.stats[i])) podium.offer(key_of(order.stats[i]), i, order);
  stale = false;
}

}  // namespace

void Overview::restate(std::size_t at, const SymbolStats* before, const SymbolOrder& order) {
  const SymbolStats& now = order.stats[at];
  if (before) count(*before, false);
  count(now, true);
  restand(leaders_, leaders_stale_, at, leads(now), now.dvol, order);
  restand(breaking_, breaking_stale_, at, breaks(now), now.hodc, order);
}

void Overview::settle(const SymbolOrder& order) {
  refill(leaders_, leaders_stale_, order, leads, [](const SymbolStats& s) { return s.dvol; });
  refill(breaking_, breaking_stale_, order, breaks, [](const SymbolStats& s) { return s.hodc; });
  if (sums_stale_) resum(order.stats);
}

// Adds a record's share to the statistics, or takes it away.
void Overview::count(const SymbolStats& s, bool add) {
  auto step = [add](std::uint64_t& n, bool counted) {
    if (counted) add ? ++n : --n;
  };
  step(priced_, leads(s));
  step(up_, s.has_chg && s.chg > 0);
  step(down_, s.has_chg && s.chg < 0);
  step(breakers_, breaks(s));
  if (!summed(s)) return;
  if (s.sector >= sectors_.size()) sectors_.resize(s.sector + std::size_t{1});
  SectorSum& sector = sectors_[s.sector];
  step(sector.count, true);
  // Nothing to round once a sector is empty: its sum starts afresh.
  sector.sum = sector.count == 0 ? 0 : add ? sector.sum + s.chg : sector.sum - s.chg;
  if (std::abs(s.chg) >= HUGE_CHANGE || ++sum_steps_ >= RESUM_AFTER) sums_stale_ = true;
}

void Overview::resum(std::span<const SymbolStats> stats) {
  for (SectorSum& sector : sectors_) sector.sum = 0;
  for (const SymbolStats& s : stats)
    if (summed(s)) sectors_[s.sector].sum += s.chg;
  sum_steps_ = 0;
  sums_stale_ = false;
}

}  // namespace tickvane::core
