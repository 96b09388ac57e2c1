#include "ui/summary.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "tickvane/version.hpp"
#include "ui/format.hpp"
#include "ui/styles.hpp"
#include "ui/widgets.hpp"

namespace tickvane {

namespace {

using term::colors::DarkGray;
using term::colors::Green;
using term::colors::Red;
using term::colors::White;
using term::colors::Yellow;

constexpr std::size_t SHOWN = 3;  // sectors, leaders and breakers listed per line

// The SHOWN entries with the largest keys, in the order a stable descending
// sort would give them (of equal keys the one offered first stays ahead).
template <class Key, class Value>
class Top {
 public:
  void offer(Key key, const Value& value) {
    std::size_t i = size_;
    while (i > 0 && key > keys_[i - 1]) --i;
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
  std::array<Key, SHOWN> keys_{};
  std::array<Value, SHOWN> values_{};
  std::size_t size_ = 0;
};

// A text's length with its bytes 0-7, 8-15 and last eight (overlapping or
// zero-padded when shorter): equal texts have equal prints, and texts of up
// to EXACT bytes, which sector names nearly always are, are equal exactly
// when their prints are.
struct Print {
  static constexpr std::size_t EXACT = 24;
  std::size_t size = 0;
  std::uint64_t head = 0, middle = 0, tail = 0;

  explicit Print(std::string_view text) : size(text.size()) {
    constexpr std::size_t word = sizeof head;
    if (size >= word) {
      std::memcpy(&head, text.data(), word);
      std::memcpy(&tail, text.data() + size - word, word);
      if (size >= 2 * word) std::memcpy(&middle, text.data() + word, word);
    } else {
      for (std::size_t i = 0; i < size; ++i)
        head |= std::uint64_t{static_cast<unsigned char>(text[i])} << (8 * i);
    }
  }
  bool same(const Print& other) const {
    return size == other.size && head == other.head && middle == other.middle &&
           tail == other.tail;
  }
};

// Sum and count of chg per distinct sector text, in the order first seen.
// A handful of sectors is the normal case: a small table of slots indexed by
// the name's print finds one at the first try, and a map takes over should a
// feed send very many.
class SectorTable {
 public:
  struct Entry {
    std::string_view name;
    Print print;
    double sum = 0;
    std::uint64_t count = 0;
  };

  void add(std::string_view name, double chg) {
    Entry& e = slot(name);
    e.sum += chg;
    ++e.count;
  }
  const std::vector<Entry>& entries() const { return entries_; }

 private:
  static constexpr std::size_t SLOTS = 64;             // a power of two
  static constexpr std::size_t SLOT_LIMIT = SLOTS / 2;  // entries before the map takes over

  static std::size_t home(const Print& p) {
    const std::uint64_t h = (p.head ^ (p.tail * 0x9E3779B97F4A7C15u) ^ p.size) * 0xBF58476D1CE4E5B9u;
    return static_cast<std::size_t>(h >> 58);  // log2(SLOTS) top bits
  }

  Entry& slot(std::string_view name) {
    if (index_.empty()) {
      const Print print(name);
      for (std::size_t i = home(print);; i = (i + 1) % SLOTS) {
        if (slots_[i] == 0) {
          if (entries_.size() == SLOT_LIMIT) break;
          entries_.push_back(Entry{name, print});
          slots_[i] = static_cast<std::uint8_t>(entries_.size());
          return entries_.back();
        }
        Entry& e = entries_[slots_[i] - 1u];
        if (e.print.same(print) && (print.size <= Print::EXACT || e.name == name)) return e;
      }
      for (std::size_t i = 0; i < entries_.size(); ++i) index_.emplace(entries_[i].name, i);
    }
    auto [it, fresh] = index_.try_emplace(name, entries_.size());
    if (fresh) entries_.push_back(Entry{name, Print(name)});
    return entries_[it->second];
  }

  std::vector<Entry> entries_;
  std::array<std::uint8_t, SLOTS> slots_{};  // entry position + 1, 0 when free
  std::unordered_map<std::string_view, std::size_t> index_;
};

struct Overview {
  std::uint64_t priced = 0, up = 0, down = 0, breakers = 0;
  SectorTable sectors;
  // Records, not their symbols: the walk then never reads a symbol text.
  Top<double, const SymbolRow*> leaders;          // by dvol
  Top<std::uint32_t, const SymbolRow*> breaking;  // by hodc

  std::uint64_t flat() const { return priced > up + down ? priced - up - down : 0; }
};

// Every statistic of the header in one walk over the symbols.
Overview survey(const App& app) {
  Overview o;
  for (const SymbolRow& row : app.symbol_map) {
    const bool priced = row.last > 0;
    if (priced) {
      ++o.priced;
      o.leaders.offer(row.dvol, &row);
    }
    if (row.chg) {
      o.up += *row.chg > 0;
      o.down += *row.chg < 0;
      if (row.sector) o.sectors.add(*row.sector, *row.chg);
    }
    if (row.hodc != 0) {
      ++o.breakers;
      o.breaking.offer(row.hodc, &row);
    }
  }
  return o;
}

void render_breadth(ui::LineWriter line, const App& app, const Overview& o) {
  line.put("●", ui::fg(app.connected ? Green : Red))
      .put(" ")
      .put(app.connected ? "Connected" : "Disconnected")
      .put("  │  ")
      .put(std::to_string(o.priced))
      .put(" symbols  │  ")
      .put("▲ ", ui::fg(Green))
      .put(std::to_string(o.up), ui::fg(Green))
      .put("  ")
      .put("▼ ", ui::fg(Red))
      .put(std::to_string(o.down), ui::fg(Red))
      .put("  ")
      .put("─ ", ui::fg(DarkGray))
      .put(std::to_string(o.flat()), ui::fg(DarkGray));
}

void render_sectors(ui::LineWriter line, const Overview& o) {
  line.put("Sectors:  ", ui::fg(DarkGray));
  Top<double, const SectorTable::Entry*> movers;
  for (const auto& e : o.sectors.entries())
    movers.offer(std::abs(e.sum / static_cast<double>(e.count)), &e);
  if (movers.size() == 0) {
    line.put("no data", ui::fg(DarkGray));
    return;
  }
  for (std::size_t i = 0; i < movers.size(); ++i) {
    const auto& e = *movers.value(i);
    const double avg = e.sum / static_cast<double>(e.count);
    if (i > 0) line.put("  ·  ");
    line.put(ui::cut_bytes(e.name, 12)).put(" ").put(fmt_change(avg), ui::fg(ui::sign_color(avg)));
  }
}

void render_leaders(ui::LineWriter line, const Overview& o) {
  line.put("$ Leaders:  ", ui::fg(DarkGray));
  if (o.leaders.size() == 0) {
    line.put("no data", ui::fg(DarkGray));
    return;
  }
  for (std::size_t i = 0; i < o.leaders.size(); ++i) {
    if (i > 0) line.put("  ·  ");
    line.put(o.leaders.value(i)->sym, ui::fg(White, term::ATTR_BOLD))
        .put(" ")
        .put(fmt_dollars(o.leaders.key(i)));
  }
}

void render_breakers(ui::LineWriter line, const Overview& o) {
  line.put("HOD Breaks:  ", ui::fg(DarkGray)).put(std::to_string(o.breakers)).put(" symbols");
  if (o.breaking.size() == 0) return;
  line.put("  ·  Top: ");
  for (std::size_t i = 0; i < o.breaking.size(); ++i) {
    if (i > 0) line.put("  ");
    line.put(o.breaking.value(i)->sym, ui::fg(Yellow, term::ATTR_BOLD))
        .put(" ", ui::fg(Yellow))
        .put(std::to_string(o.breaking.key(i)), ui::fg(Yellow))
        .put("x", ui::fg(Yellow));
  }
}

const std::string& version_title() {
  static const std::string title = std::string(" v") + VERSION_TEXT + " ";
  return title;
}

}  // namespace

void render_summary(const App& app, term::Buffer& frame, term::Rect area) {
  ui::draw_box(frame, area, {" vantorlex Scanner "}, {version_title(), ui::fg(DarkGray)});
  const term::Rect in = ui::inner(area);
  if (in.height == 0) return;
  const Overview o = survey(app);
  auto line = [&](std::uint16_t i) {
    const bool shown = i < in.height;
    return ui::LineWriter(frame, {in.x, static_cast<std::uint16_t>(in.y + i), in.width,
                                  static_cast<std::uint16_t>(shown ? 1 : 0)});
  };
  render_breadth(line(0), app, o);
  render_sectors(line(1), o);
  render_leaders(line(2), o);
  render_breakers(line(3), o);
}

}  // namespace tickvane
