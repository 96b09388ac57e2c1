#pragma once
// The header's statistics of the whole market, kept current as records are
// stored, so that a frame reads a few numbers instead of walking every symbol.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "core/podium.hpp"
#include "core/records.hpp"

namespace tickvane::core {

// What the header and the symbol order read of a record, kept beside it so
// that they seldom read the record and its texts.
struct SymbolStats {
  static constexpr std::uint32_t NO_SECTOR = std::numeric_limits<std::uint32_t>::max();
  double last = 0;
  double chg = 0;  // when has_chg
  double dvol = 0;
  std::uint64_t sym_head = 0;  // sym_head(sym)
  std::uint32_t hodc = 0;
  std::uint32_t sector = NO_SECTOR;  // an id the symbol map gives each sector text
  bool has_chg = false;
};

// Records by position, in byte order of their symbols; the heads settle most
// comparisons without reading a record.
struct SymbolOrder {
  std::span<const SymbolStats> stats;
  std::span<const SymbolRow> rows;

  bool operator()(std::size_t a, std::size_t b) const {
    if (stats[a].sym_head != stats[b].sym_head) return stats[a].sym_head < stats[b].sym_head;
    return rows[a].sym < rows[b].sym;  // std::string compares bytes as unsigned values
  }
};

// The sum and count of chg over a sector's records that have one.
struct SectorSum {
  double sum = 0;
  std::uint64_t count = 0;
};

class Overview {
 public:
  std::uint64_t priced() const { return priced_; }  // records with a last price above 0
  std::uint64_t up() const { return up_; }          // records with a chg above 0
  std::uint64_t down() const { return down_; }      // and below 0
  std::uint64_t flat() const { return priced_ > up_ + down_ ? priced_ - up_ - down_ : 0; }
  std::uint64_t breakers() const { return breakers_; }  // records with a hodc
  // By sector id; an id past the end has no record with a chg.
  const std::vector<SectorSum>& sectors() const { return sectors_; }
  // Positions of the priced records with the largest dvol.
  const Podium<double, std::size_t>& leaders() const { return leaders_; }
  // Positions of the records with the largest hodc, of those with one.
  const Podium<std::uint32_t, std::size_t>& breaking() const { return breaking_; }

  // The record at position `at` was `before` (null when it is new) and is
  // now order.stats[at].
  void restate(std::size_t at, const SymbolStats* before, const SymbolOrder& order);
  // Makes good what restate left for later: a podium one of whose records
  // fell back is filled anew, and the sector sums are summed afresh before
  // rounding can add up or after a huge value came or went.
  void settle(const SymbolOrder& order);
  void clear() { *this = Overview(); }

 private:
  void count(const SymbolStats& s, bool add);
  void resum(std::span<const SymbolStats> stats);

  std::uint64_t priced_ = 0, up_ = 0, down_ = 0, breakers_ = 0;
  std::vector<SectorSum> sectors_;
  Podium<double, std::size_t> leaders_;
  Podium<std::uint32_t, std::size_t> breaking_;
  bool leaders_stale_ = false, breaking_stale_ = false;
  bool sums_stale_ = false;
  std::uint32_t sum_steps_ = 0;  // since the sums were last summed afresh
};

}  // namespace tickvane::core
