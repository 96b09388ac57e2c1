#pragma once
// The latest record of every symbol, keyed by the record's own sym.
//
// Records sit side by side in one vector, so the per-frame walks read memory
// in order, and an open-addressing index of positions finds a symbol. The key
// is the stored record's sym itself: it cannot drift from its record. Records
// are handed out read-only for the same reason; to change one, insert it anew.
#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/connection.hpp"
#include "core/marks.hpp"
#include "core/order.hpp"
#include "core/overview.hpp"
#include "core/podium.hpp"
#include "core/records.hpp"
#include "core/tab_table.hpp"

namespace tickvane::core {

class SymbolMap {
 public:
  // One bit per tab, as listed_by() holds them.
  using TabBits = std::uint16_t;
  static_assert(ALL_TABS.size() <= std::numeric_limits<TabBits>::digits, "a bit for every tab");

  using const_iterator = std::vector<SymbolRow>::const_iterator;

  // What the header and the symbol order read of a record, kept beside it.
  using Stats = SymbolStats;

  // Stores row under its sym, replacing the whole record of that symbol if
  // there is one (in its place in the iteration order), and notes in its marks
  // what moved, as of `now`, when the row came. False when the map already
  // held an equal record.
  bool insert_or_assign(SymbolRow&& row, FeedClock::time_point now);
  // Stores every row in turn as insert_or_assign does. The index slots and
  // records a batch will touch are fetched ahead, so that their cache misses
  // overlap instead of following one another.
  void insert_or_assign_all(std::span<SymbolRow> rows, FeedClock::time_point now);
  // Removes every record and keeps the storage of both records and index.
  void clear();
  // How many times the map was cleared: the market stated afresh.
  std::uint64_t refills() const { return refills_; }

  // The position of a record handed out by this map.
  std::size_t position_of(const SymbolRow& row) const {
    return static_cast<std::size_t>(&row - rows_.data());
  }
  // Whether a record is one of this map's own (not a copy, nor another's).
  bool holds(const SymbolRow& row) const {
    const std::less<const SymbolRow*> below;  // a total order, unlike < across objects
    return !rows_.empty() && !below(&row, rows_.data()) && below(&row, rows_.data() + rows_.size());
  }
  const SymbolRow* find(std::string_view sym) const;
  bool contains(std::string_view sym) const { return find(sym) != nullptr; }
  std::size_t size() const { return rows_.size(); }
  bool empty() const { return rows_.empty(); }
  // Records the map can hold before it must allocate.
  std::size_t capacity() const { return rows_.capacity(); }

  // Iteration order is that of first insertion since the last clear: it
  // stays put while the map does not change.
  const_iterator begin() const { return rows_.begin(); }
  const_iterator end() const { return rows_.end(); }
  // The record at a position of the iteration order.
  const SymbolRow& operator[](std::size_t position) const { return rows_[position]; }

  // Records by position, in byte order of their symbols, while the map does
  // not change.
  SymbolOrder symbol_order() const { return {stats_, rows_}; }
  // Whether the record at position a has the smaller symbol in byte order.
  bool symbol_before(std::size_t a, std::size_t b) const { return symbol_order()(a, b); }

  // The header's statistics of every record held.
  const Overview& overview() const { return overview_; }

  // What moved of the record at `position`, and when (RecordMarks).
  const RecordMarks& marks(std::size_t position) const { return marks_[position]; }
  // Positions of the records whose new highs the client saw last, latest first.
  const Podium<FeedClock::rep, std::size_t>& latest_breakers() const { return latest_; }

  // The Stats of every record, in iteration order.
  const std::vector<Stats>& stats() const { return stats_; }
  // What a tab's walk reads of a record, in columns beside the records so
  // that the walk reads a few bytes of each: bit t of listed_by() is set when
  // ALL_TABS[t] lists the record before any search (lists()), and
  // order_keys(t) holds its order_key() under that tab, for symbol tabs only.
  const std::vector<TabBits>& listed_by() const { return listed_by_; }
  // How many records ALL_TABS[tab] lists before any search: the set bits for
  // it in listed_by(), counted as records are stored.
  std::size_t listed_count(std::size_t tab) const { return listed_counts_[tab]; }
  const std::vector<std::uint64_t>& order_keys(std::size_t tab) const { return order_keys_[tab]; }
  // The records' keys under an order chosen on a tab, by position. Worked out
  // for the whole market when another order is asked for (a keystroke), then
  // filed as records are stored, as the tabs' own keys are. Asked for under
  // the App's lock like every read, so the one order kept needs no lock of its own.
  const std::vector<std::uint64_t>& chosen_keys(const Order& order) const;

  // The name of the record at a position upper-cased in full, as the search
  // compares it, where that takes more than ASCII's byte for byte mapping;
  // empty for an ASCII name or none.
  std::string_view upper_name(std::size_t position) const { return upper_names_[position]; }

  // Records with the same sector text share its id while any of them holds
  // it; ids are below sector_id_bound(), and some below it may be unused.
  std::size_t sector_id_bound() const { return sectors_.size(); }
  std::string_view sector_name(std::uint32_t id) const { return sectors_[id].name; }

  // Same symbols with equal records, whatever their order.
  friend bool operator==(const SymbolMap& a, const SymbolMap& b);

 private:
  // One index entry: part of the symbol's hash, so that most mismatches are
  // told apart without reading a record, and the record's position + 1
  // (0 marks an empty slot).
  struct Slot {
    std::uint32_t tag = 0;
    std::uint32_t position = 0;
  };

  // A sector text in use, and by how many records (0: the id is free). The
  // text is held here and as the key of sector_ids_: a copied map then
  // refers to nothing of the original.
  struct SectorUse {
    std::string name;
    std::size_t records = 0;
  };

  // The slot holding sym, or else the empty slot where it would go.
  std::size_t probe(std::string_view sym, std::uint64_t hash) const;
  void grow();
  bool insert_hashed(SymbolRow&& row, std::uint64_t hash, FeedClock::time_point now);
  // Keeps latest_ true after the marks at `at` changed from `before`.
  void restand_latest(std::size_t at, const RecordMarks& before);
  void settle();
  // Files what the walks read of row at a position, appending at the end;
  // `before` is the record it replaces, if any.
  void index_for_walks(std::size_t at, const SymbolRow& row, std::uint32_t sector,
                       const SymbolRow* before);
  bool names_sector(std::uint32_t id, const std::optional<std::string>& sector) const;
  std::uint32_t hold_sector(const std::optional<std::string>& sector);
  void drop_sector(std::uint32_t id);

  std::vector<SymbolRow> rows_;
  std::vector<Stats> stats_;  // beside rows_, as are the three below
  std::vector<RecordMarks> marks_;
  std::vector<TabBits> listed_by_;
  std::array<std::size_t, ALL_TABS.size()> listed_counts_{};
  std::array<std::vector<std::uint64_t>, ALL_TABS.size()> order_keys_;
  mutable std::optional<Order> chosen_;  // the order chosen_keys_ holds, if any
  mutable std::vector<std::uint64_t> chosen_keys_;
  std::vector<std::string> upper_names_;
  Overview overview_;
  Podium<FeedClock::rep, std::size_t> latest_;
  bool latest_stale_ = false;  // one left it: only a walk of marks_ finds who comes next
  std::vector<Slot> slots_;   // a power of two long, at most half full
  std::unordered_map<std::string, std::uint32_t> sector_ids_;
  std::vector<SectorUse> sectors_;  // by id
  std::vector<std::uint32_t> free_sector_ids_;
  std::uint64_t refills_ = 0;
};

}  // namespace tickvane::core
