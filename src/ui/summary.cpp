#include "ui/summary.hpp"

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
using core::Overview;
using core::Podium;
using core::SectorSum;
using core::SymbolMap;
using term::colors::DarkGray;
using term::colors::Green;
using term::colors::Red;
using term::colors::White;
using term::colors::Yellow;

constexpr std::string_view SEPARATOR = "  ·  ";  // between two sectors or leaders

// Sectors by id, in byte order of their names.
struct SectorBefore {
  const SymbolMap* map;
  bool operator()(std::uint32_t a, std::uint32_t b) const {
    return map->sector_name(a) < map->sector_name(b);
  }
};

// Line 1, in the box and alone on a short screen alike.
void render_breadth(LineWriter line, const App& app, const Overview& o) {
  line.item({{"●", fg(app.connected ? Green : Red)},
             {" "},
             {app.connected ? "Connected" : "Disconnected"}})
      .item({{"  │  "}, {std::to_string(o.priced())}, {" symbols"}})
      .item({{"  │  "}, {"▲ ", fg(Green)}, {std::to_string(o.up()), fg(Green)}})
      .item({{"  "}, {"▼ ", fg(Red)}, {std::to_string(o.down()), fg(Red)}})
      .item({{"  "}, {"─ ", fg(DarkGray)}, {std::to_string(o.flat()), fg(DarkGray)}});
}

double average(const SectorSum& s) { return s.sum / static_cast<double>(s.count); }

void render_sectors(LineWriter line, const SymbolMap& map) {
  line.item({{"Sectors:  ", fg(DarkGray)}});
  const std::vector<SectorSum>& sectors = map.overview().sectors();
  Podium<double, std::uint32_t> movers;
  for (std::uint32_t id = 0; id < sectors.size(); ++id)
    if (sectors[id].count != 0) movers.offer(std::abs(average(sectors[id])), id, SectorBefore{&map});
  if (movers.size() == 0) {
    line.item({{"no data", fg(DarkGray)}});
    return;
  }
  for (std::size_t i = 0; i < movers.size(); ++i) {
    const std::uint32_t id = movers.value(i);
    const double avg = average(sectors[id]);
    line.item({{i > 0 ? SEPARATOR : ""},
               {cut_bytes(map.sector_name(id), 12)},
               {" "},
               {fmt_change(avg), fg(sign_color(avg))}});
  }
}

void render_leaders(LineWriter line, const SymbolMap& map) {
  line.item({{"$ Leaders:  ", fg(DarkGray)}});
  const auto& leaders = map.overview().leaders();
  if (leaders.size() == 0) {
    line.item({{"no data", fg(DarkGray)}});
    return;
  }
  for (std::size_t i = 0; i < leaders.size(); ++i) {
    line.item({{i > 0 ? SEPARATOR : ""},
               {map[leaders.value(i)].sym, fg(White, term::ATTR_BOLD)},
               {" "},
               {fmt_dollars(leaders.key(i))}});
  }
}

void render_breakers(LineWriter line, const SymbolMap& map) {
  const Overview& o = map.overview();
  line.item({{"HOD Breaks:  ", fg(DarkGray)}, {std::to_string(o.breakers())}, {" symbols"}});
  const auto& breaking = o.breaking();
  // "Top:" leads the first breaker, and goes with it where it does not fit.
  for (std::size_t i = 0; i < breaking.size(); ++i) {
    line.item({{i > 0 ? "  " : "  ·  Top: "},
               {map[breaking.value(i)].sym, fg(Yellow, term::ATTR_BOLD)},
               {" ", fg(Yellow)},
               {std::to_string(breaking.key(i)), fg(Yellow)},
               {"x", fg(Yellow)}});
  }
}

const std::string& version_title() {
  static const std::string title = std::string(" v") + VERSION_TEXT + " ";
  return title;
}

}  // namespace

void render_summary_line(const App& app, term::Buffer& frame, term::Rect area) {
  render_breadth(LineWriter(frame, area), app, app.symbol_map.overview());
}

void render_summary(const App& app, term::Buffer& frame, term::Rect area) {
  draw_box(frame, area, {" vantorlex Scanner "}, {version_title(), fg(DarkGray)});
  const term::Rect in = inner(area);
  if (in.height == 0) return;
  auto line = [&](std::uint16_t i) {
    const bool shown = i < in.height;
    return LineWriter(frame, {in.x, static_cast<std::uint16_t>(in.y + i), in.width,
                                  static_cast<std::uint16_t>(shown ? 1 : 0)});
  };
  render_breadth(line(0), app, app.symbol_map.overview());
  render_sectors(line(1), app.symbol_map);
  render_leaders(line(2), app.symbol_map);
  render_breakers(line(3), app.symbol_map);
}

}  // namespace tickvane::ui
