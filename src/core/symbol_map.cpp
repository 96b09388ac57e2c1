#include "core/symbol_map.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <type_traits>
#include <utility>

#include "core/sym_key.hpp"
#include "core/text.hpp"

namespace tickvane::core {
namespace {

std::uint64_t mix(std::uint64_t x) {
  x ^= x >> 30;
  x *= 0xBF58476D1CE4E5B9u;
  x ^= x >> 27;
  x *= 0x94D049BB133111EBu;
  return x ^ (x >> 31);
}

// Symbols are a few bytes long: a word at a time, the length folded in so
// that texts differing only in trailing zero bytes hash apart.
std::uint64_t hash_sym(std::string_view sym) {
  std::uint64_t h = sym.size();
  std::size_t i = 0;
  for (; i + 8 <= sym.size(); i += 8) {
    std::uint64_t word;
    std::memcpy(&word, sym.data() + i, 8);
    h = mix(h ^ word);
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, sym.data() + i, sym.size() - i);
  return mix(h ^ tail);
}

std::uint32_t tag_of(std::uint64_t hash) { return static_cast<std::uint32_t>(hash >> 32); }

// Whether an update repeats the stored record. Numbers first: an update
// nearly always changes one of them, and then the texts, which live apart
// from the record and are seldom in the cache, are never read.
bool same_record(const SymbolRow& stored, const SymbolRow& update) {
  return stored.last == update.last && stored.vol == update.vol && stored.chg == update.chg &&
         stored.dvol == update.dvol && stored == update;
}

// A name as the search compares it, where that is more than ASCII's byte for
// byte mapping, which the search does in place; else empty.
std::string upper_cased_beyond_ascii(const std::optional<std::string>& name) {
  if (!name || is_ascii(*name)) return {};
  return to_upper_full(*name);
}

constexpr std::size_t MIN_SLOTS = 16;

SymbolMap::Stats stats_of(const SymbolRow& row, std::uint32_t sector) {
  return {row.last,     row.chg.value_or(0), row.dvol, sym_head(row.sym),
          row.hodc,     sector,              row.chg.has_value()};
}

}  // namespace

std::uint32_t SymbolMap::hold_sector(const std::optional<std::string>& sector) {
  if (!sector) return Stats::NO_SECTOR;
  auto [it, fresh] = sector_ids_.try_emplace(*sector, 0);
  if (fresh) {
    if (free_sector_ids_.empty()) {
      it->second = static_cast<std::uint32_t>(sectors_.size());
      sectors_.emplace_back();
    } else {
      it->second = free_sector_ids_.back();
      free_sector_ids_.pop_back();
    }
    sectors_[it->second].name = *sector;
  }
  ++sectors_[it->second].records;
  return it->second;
}

// Whether the sector with this id (or none) has this text; the shared text
// is read, not a record's copy of it.
bool SymbolMap::names_sector(std::uint32_t id, const std::optional<std::string>& sector) const {
  if (id == Stats::NO_SECTOR) return !sector;
  return sector && sectors_[id].name == *sector;
}

// The last record to let go of a sector frees its text and id, so a feed
// naming ever new sectors cannot grow the table beyond the records held.
void SymbolMap::drop_sector(std::uint32_t id) {
  if (id == Stats::NO_SECTOR || --sectors_[id].records != 0) return;
  sector_ids_.erase(sectors_[id].name);
  sectors_[id].name.clear();
  free_sector_ids_.push_back(id);
}

std::size_t SymbolMap::probe(std::string_view sym, std::uint64_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint32_t tag = tag_of(hash);
  for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& s = slots_[i];
    if (s.position == 0 || (s.tag == tag && rows_[s.position - 1].sym == sym)) return i;
  }
}

bool SymbolMap::insert_or_assign(SymbolRow&& row, FeedClock::time_point now) {
  const std::uint64_t hash = hash_sym(row.sym);
  const bool changed = insert_hashed(std::move(row), hash, now);
  settle();
  return changed;
}

void SymbolMap::settle() {
  overview_.settle(symbol_order());
  if (!latest_stale_) return;
  latest_.clear();
  for (std::size_t i = 0; i < marks_.size(); ++i)
    if (const auto broke = marks_[i].hod_broke())
      latest_.offer(broke->time_since_epoch().count(), i, symbol_order());
  latest_stale_ = false;
}

// A new high puts its record first; one forgotten may let in a record that
// only a walk can find.
void SymbolMap::restand_latest(std::size_t at, const RecordMarks& before) {
  const auto broke = marks_[at].hod_broke();
  if (latest_stale_ || broke == before.hod_broke()) return;
  const auto i = latest_.find(at);
  if (!broke) {
    latest_stale_ = i.has_value();
    return;
  }
  if (i) latest_.erase(*i);
  latest_.offer(broke->time_since_epoch().count(), at, symbol_order());
}

void SymbolMap::insert_or_assign_all(std::span<SymbolRow> rows, FeedClock::time_point now) {
  // Far enough ahead to overlap the misses, near enough that nothing fetched
  // is evicted before its turn.
  constexpr std::size_t AHEAD = 16;
  constexpr std::size_t CACHE_LINE = 64;
  if (slots_.empty()) grow();
  std::array<std::uint64_t, AHEAD> hashes{};
  for (std::size_t start = 0; start < rows.size(); start += AHEAD) {
    const std::span<SymbolRow> batch = rows.subspan(start, std::min(AHEAD, rows.size() - start));
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t i = 0; i < batch.size(); ++i) {
      hashes[i] = hash_sym(batch[i].sym);
      __builtin_prefetch(&slots_[hashes[i] & mask]);
    }
    // A symbol's own slot is nearly always the first probed: the record it
    // names is the one to compare with and replace.
    for (std::size_t i = 0; i < batch.size(); ++i) {
      const std::uint32_t position = slots_[hashes[i] & mask].position;
      if (position == 0) continue;
      const auto* record = reinterpret_cast<const char*>(&rows_[position - 1]);
      for (std::size_t at = 0; at < sizeof(SymbolRow); at += CACHE_LINE) __builtin_prefetch(record + at);
    }
    for (std::size_t i = 0; i < batch.size(); ++i)
      insert_hashed(std::move(batch[i]), hashes[i], now);
  }
  settle();
}

bool SymbolMap::insert_hashed(SymbolRow&& row, std::uint64_t hash, FeedClock::time_point now) {
  if ((rows_.size() + 1) * 2 > slots_.size()) grow();
  Slot& slot = slots_[probe(row.sym, hash)];
  if (slot.position != 0) {
    const std::size_t at = slot.position - 1;
    SymbolRow& stored = rows_[at];
    if (same_record(stored, row)) return false;
    const Stats before = stats_[at];
    const RecordMarks marks_before = marks_[at];
    marks_[at].note(stored, row, now);
    std::uint32_t sector = before.sector;
    const bool same_sector = names_sector(sector, row.sector);
    if (same_sector) {
      // The stored text stays and the update's, made a moment ago and still
      // in the cache, is the one freed later.
      row.sector.swap(stored.sector);
    } else {
      sector = hold_sector(row.sector);
      drop_sector(before.sector);
    }
    index_for_walks(at, row, sector, &stored);
    stored = std::move(row);
    overview_.restate(at, &before, symbol_order());
    restand_latest(at, marks_before);
    return true;
  }
  index_for_walks(rows_.size(), row, hold_sector(row.sector), nullptr);
  rows_.push_back(std::move(row));
  slot = {tag_of(hash), static_cast<std::uint32_t>(rows_.size())};
  overview_.restate(rows_.size() - 1, nullptr, symbol_order());
  marks_.emplace_back();
  return true;
}

void SymbolMap::index_for_walks(std::size_t at, const SymbolRow& row, std::uint32_t sector,
                                const SymbolRow* before) {
  if (at == stats_.size()) {
    stats_.emplace_back();
    listed_by_.push_back(0);
    upper_names_.emplace_back();
    for (std::size_t t = 0; t < ALL_TABS.size(); ++t)
      if (ALL_TABS[t].kind == TabKind::Symbols) order_keys_[t].push_back(0);
    if (chosen_) chosen_keys_.push_back(0);
  }
  stats_[at] = stats_of(row, sector);
  // Updates nearly always repeat the name: upper-cased once, not per update or frame.
  if (!before || before->name != row.name) upper_names_[at] = upper_cased_beyond_ascii(row.name);
  const TabBits listed_before = listed_by_[at];
  TabBits listed = 0;
  // Each tab a constant: its filter and its key's field fold into straight code.
  auto file = [&](auto tab) {
    constexpr TabDef def = ALL_TABS[tab];
    if constexpr (def.kind == TabKind::Symbols) {
      if (lists(def, row)) listed |= static_cast<TabBits>(1u << tab);
      order_keys_[tab][at] = order_key(def, row);
    }
  };
  [&]<std::size_t... T>(std::index_sequence<T...>) {
    (file(std::integral_constant<std::size_t, T>{}), ...);
  }(std::make_index_sequence<ALL_TABS.size()>{});
  listed_by_[at] = listed;
  if (chosen_) chosen_keys_[at] = chosen_key(*chosen_, row);
  for (TabBits changed = listed_before ^ listed; changed != 0; changed &= changed - 1) {
    const auto t = static_cast<std::size_t>(std::countr_zero(changed));
    if (listed & (1u << t))
      ++listed_counts_[t];
    else
      --listed_counts_[t];
  }
}

void SymbolMap::clear() {
  ++refills_;
  rows_.clear();
  stats_.clear();
  marks_.clear();
  latest_.clear();
  latest_stale_ = false;
  listed_by_.clear();
  listed_counts_.fill(0);
  for (auto& keys : order_keys_) keys.clear();
  chosen_keys_.clear();
  upper_names_.clear();
  overview_.clear();
  std::fill(slots_.begin(), slots_.end(), Slot{});
  sector_ids_.clear();
  sectors_.clear();
  free_sector_ids_.clear();
}

const std::vector<std::uint64_t>& SymbolMap::chosen_keys(const Order& order) const {
  if (chosen_ != order) {
    chosen_ = order;
    chosen_keys_.clear();
    chosen_keys_.reserve(rows_.size());
    for (const SymbolRow& row : rows_) chosen_keys_.push_back(chosen_key(order, row));
  }
  return chosen_keys_;
}

const SymbolRow* SymbolMap::find(std::string_view sym) const {
  if (slots_.empty()) return nullptr;
  const Slot& slot = slots_[probe(sym, hash_sym(sym))];
  return slot.position != 0 ? &rows_[slot.position - 1] : nullptr;
}

// Doubles the index and files every record anew.
void SymbolMap::grow() {
  slots_.assign(std::max(MIN_SLOTS, slots_.size() * 2), Slot{});
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    const std::uint64_t hash = hash_sym(rows_[i].sym);
    slots_[probe(rows_[i].sym, hash)] = {tag_of(hash), static_cast<std::uint32_t>(i + 1)};
  }
}

bool operator==(const SymbolMap& a, const SymbolMap& b) {
  if (a.size() != b.size()) return false;
  return std::all_of(a.begin(), a.end(), [&](const SymbolRow& row) {
    const SymbolRow* other = b.find(row.sym);
    return other && *other == row;
  });
}

}  // namespace tickvane::core
