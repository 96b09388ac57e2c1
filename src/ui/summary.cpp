#include "ui/summary.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "tickvane/version.hpp"
#include "ui/format.hpp"
#include "ui/styles.hpp"
#include "ui/widgets.hpp"

namespace tickvane::ui {

namespace {

using core::App;
using core::SymbolMap;
using term::colors::DarkGray;
using term::colors::Green;
using term::colors::Red;
using term::colors::White;
using term::colors::Yellow;

constexpr std::size_t SHOWN = 3;  // sectors, leaders and breakers listed per line

// The SHOWN entries with the largest keys; of equal keys, the one whose value
// tie_before puts first. With a total tie order the result does not depend on
// the order of the offers.
template <class Key, class Value, class TieBefore>
class Top {
 public:
  explicit Top(TieBefore tie_before) : tie_before_(tie_before) {}

  void offer(Key key, const Value& value) {
    std::size_t i = size_;
    while (i > 0 && ahead(key, value, i - 1)) --i;
    if (i == SHOWN) return;
    for (std::size_t j = std::min(size_, SHOWN - 1); j > i; --j) {
      keys_[j] = keys_[j - 1];
      values_[j] = values_[j - 1];
    }
    keys_[i] = key;
    values_[i] = value;
    size_ = std::min(size_ + 1, SHOWN);
  }
  std::size_t size() const { return size_; }
  const Key& key(std::size_t i) const { return keys_[i]; }
  const Value& value(std::size_t i) const { return values_[i]; }

 private:
  bool ahead(const Key& key, const Value& value, std::size_t i) const {
    if (key != keys_[i]) return key > keys_[i];
    return tie_before_(value, values_[i]);
  }

  TieBefore tie_before_;
  std::array<Key, SHOWN> keys_{};
  std::array<Value, SHOWN> values_{};
  std::size_t size_ = 0;
};

// Records by position, in byte order of their symbols. Many records tie on
// a small count such as hodc: their heads settle most ties without reading a record.
struct SymbolBefore {
  const SymbolMap* map;
  bool operator()(std::size_t a, std::size_t b) const { return map->symbol_before(a, b); }
};

// Sectors by id, in byte order of their names.
struct SectorBefore {
  const SymbolMap* map;
  bool operator()(std::uint32_t a, std::uint32_t b) const {
    return map->sector_name(a) < map->sector_name(b);
  }
};

// Sum and count of chg per sector, by the sector ids of the symbol map.
struct SectorSum {
  double sum = 0;
  std::uint64_t count = 0;
};

struct Overview {
  explicit Overview(const SymbolMap& map) : leaders({&map}), breaking({&map}) {}

  std::uint64_t priced = 0, up = 0, down = 0, breakers = 0;
  std::vector<SectorSum> sectors;
  // Positions of records, not their symbols: the walk reads a record only to
  // break a tie.
  Top<double, std::size_t, SymbolBefore> leaders;          // by dvol
  Top<std::uint32_t, std::size_t, SymbolBefore> breaking;  // by hodc

  std::uint64_t flat() const { return priced > up + down ? priced - up - down : 0; }
};

// Every statistic of the header in one walk over the symbols' Stats.
Overview survey(const SymbolMap& map) {
  Overview o(map);
  o.sectors.resize(map.sector_id_bound());
  const auto& stats = map.stats();
  for (std::size_t i = 0; i < stats.size(); ++i) {
    const SymbolMap::Stats& s = stats[i];
    if (s.last > 0) {
      ++o.priced;
      o.leaders.offer(s.dvol, i);
    }
    if (s.has_chg) {
      o.up += s.chg > 0;
      o.down += s.chg < 0;
      if (s.sector != SymbolMap::Stats::NO_SECTOR) {
        o.sectors[s.sector].sum += s.chg;
        ++o.sectors[s.sector].count;
      }
    }
    if (s.hodc != 0) {
      ++o.breakers;
      o.breaking.offer(s.hodc, i);
    }
  }
  return o;
}

void render_breadth(LineWriter line, const App& app, const Overview& o) {
  line.put("●", fg(app.connected ? Green : Red))
      .put(" ")
      .put(app.connected ? "Connected" : "Disconnected")
      .put("  │  ")
      .put(std::to_string(o.priced))
      .put(" symbols  │  ")
      .put("▲ ", fg(Green))
      .put(std::to_string(o.up), fg(Green))
      .put("  ")
      .put("▼ ", fg(Red))
      .put(std::to_string(o.down), fg(Red))
      .put("  ")
      .put("─ ", fg(DarkGray))
      .put(std::to_string(o.flat()), fg(DarkGray));
}

double average(const SectorSum& s) { return s.sum / static_cast<double>(s.count); }

void render_sectors(LineWriter line, const SymbolMap& map, const Overview& o) {
  line.put("Sectors:  ", fg(DarkGray));
  Top<double, std::uint32_t, SectorBefore> movers({&map});
  for (std::uint32_t id = 0; id < o.sectors.size(); ++id)
    if (o.sectors[id].count != 0) movers.offer(std::abs(average(o.sectors[id])), id);
  if (movers.size() == 0) {
    line.put("no data", fg(DarkGray));
    return;
  }
  for (std::size_t i = 0; i < movers.size(); ++i) {
    const std::uint32_t id = movers.value(i);
    const double avg = average(o.sectors[id]);
    if (i > 0) line.put("  ·  ");
    line.put(cut_bytes(map.sector_name(id), 12))
        .put(" ")
        .put(fmt_change(avg), fg(sign_color(avg)));
  }
}

void render_leaders(LineWriter line, const SymbolMap& map, const Overview& o) {
  line.put("$ Leaders:  ", fg(DarkGray));
  if (o.leaders.size() == 0) {
    line.put("no data", fg(DarkGray));
    return;
  }
  for (std::size_t i = 0; i < o.leaders.size(); ++i) {
    if (i > 0) line.put("  ·  ");
    line.put(map[o.leaders.value(i)].sym, fg(White, term::ATTR_BOLD))
        .put(" ")
        .put(fmt_dollars(o.leaders.key(i)));
  }
}

void render_breakers(LineWriter line, const SymbolMap& map, const Overview& o) {
  line.put("HOD Breaks:  ", fg(DarkGray)).put(std::to_string(o.breakers)).put(" symbols");
  if (o.breaking.size() == 0) return;
  line.put("  ·  Top: ");
  for (std::size_t i = 0; i < o.breaking.size(); ++i) {
    if (i > 0) line.put("  ");
    line.put(map[o.breaking.value(i)].sym, fg(Yellow, term::ATTR_BOLD))
        .put(" ", fg(Yellow))
        .put(std::to_string(o.breaking.key(i)), fg(Yellow))
        .put("x", fg(Yellow));
  }
}

const std::string& version_title() {
  static const std::string title = std::string(" v") + VERSION_TEXT + " ";
  return title;
}

}  // namespace

void render_summary(const App& app, term::Buffer& frame, term::Rect area) {
  draw_box(frame, area, {" vantorlex Scanner "}, {version_title(), fg(DarkGray)});
  const term::Rect in = inner(area);
  if (in.height == 0) return;
  const Overview o = survey(app.symbol_map);
  auto line = [&](std::uint16_t i) {
    const bool shown = i < in.height;
    return LineWriter(frame, {in.x, static_cast<std::uint16_t>(in.y + i), in.width,
                                  static_cast<std::uint16_t>(shown ? 1 : 0)});
  };
  render_breadth(line(0), app, o);
  render_sectors(line(1), app.symbol_map, o);
  render_leaders(line(2), app.symbol_map, o);
  render_breakers(line(3), app.symbol_map, o);
}

}  // namespace tickvane::ui
