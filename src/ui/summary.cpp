/*
 * Draws the bordered summary box and its four text lines, one helper per line. render_summary
 * works out the inside of the box and hands each helper a LineWriter for its own line. The helpers
 * read the App's symbol map and the Overview totals it holds, and change neither. State must not
 * move during the call, which render_frame ensures by holding the App lock.
 */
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

// Sectors by id, in byte order of their names.
struct SectorBefore {
  // Borrowed, not owned: render_sectors passes the address of the map it was given.
  const SymbolMap* map;
  bool operator()(std::uint32_t a, std::uint32_t b) const {
    return map->sector_name(a) < map->sector_name(b);
  }
};

void render_breadth(LineWriter line, const App& app, const Overview& o) {
  line.put("●", fg(app.connected ? Green : Red))
      .put(" ")
      .put(app.connected ? "Connected" : "Disconnected")
      .put("  │  ")
      .put(std::to_string(o.priced()))
      .put(" symbols  │  ")
      .put("▲ ", fg(Green))
      .put(std::to_string(o.up()), fg(Green))
      .put("  ")
      .put("▼ ", fg(Red))
      .put(std::to_string(o.down()), fg(Red))
      .put("  ")
      .put("─ ", fg(DarkGray))
      .put(std::to_string(o.flat()), fg(DarkGray));
}

// Needs a count above zero, or the division has no meaningful result; render_sectors passes over
// sectors with a count of 0.
double average(const SectorSum& s) { return s.sum / static_cast<double>(s.count); }

void render_sectors(LineWriter line, const SymbolMap& map) {
  line.put("Sectors:  ", fg(DarkGray));
  const std::vector<SectorSum>& sectors = map.overview().sectors();
  Podium<double, std::uint32_t> movers;
  // Ranks by distance from zero, so a sector averaging -3.0 beats one at +2.0.
  for (std::uint32_t id = 0; id < sectors.size(); ++id)
    if (sectors[id].count != 0) movers.offer(std::abs(average(sectors[id])), id, SectorBefore{&map});
  if (movers.size() == 0) {
    line.put("no data", fg(DarkGray));
    return;
  }
  for (std::size_t i = 0; i < movers.size(); ++i) {
    const std::uint32_t id = movers.value(i);
    // The podium's key has lost its sign, so the average is worked out again: a sum of -6 over 3
    // symbols ranks as 2.0 but shows "-2.0%" in Red.
    const double avg = average(sectors[id]);
    if (i > 0) line.put("  ·  ");
    line.put(cut_bytes(map.sector_name(id), 12))
        .put(" ")
        .put(fmt_change(avg), fg(sign_color(avg)));
  }
}

void render_leaders(LineWriter line, const SymbolMap& map) {
  line.put("$ Leaders:  ", fg(DarkGray));
  const auto& leaders = map.overview().leaders();
  if (leaders.size() == 0) {
    line.put("no data", fg(DarkGray));
    return;
  }
  for (std::size_t i = 0; i < leaders.size(); ++i) {
    if (i > 0) line.put("  ·  ");
    // The podium's value indexes the map and its key is the dollar amount: 2500000 reads "$2.5M".
    line.put(map[leaders.value(i)].sym, fg(White, term::ATTR_BOLD))
        .put(" ")
        .put(fmt_dollars(leaders.key(i)));
  }
}

void render_breakers(LineWriter line, const SymbolMap& map) {
  const Overview& o = map.overview();
  line.put("HOD Breaks:  ", fg(DarkGray)).put(std::to_string(o.breakers())).put(" symbols");
  const auto& breaking = o.breaking();
  // With no breakers to name, the line ends after the count instead of leaving "Top:" with nothing
  // behind it.
  if (breaking.size() == 0) return;
  line.put("  ·  Top: ");
  for (std::size_t i = 0; i < breaking.size(); ++i) {
    if (i > 0) line.put("  ");
    line.put(map[breaking.value(i)].sym, fg(Yellow, term::ATTR_BOLD))
        .put(" ", fg(Yellow))
        .put(std::to_string(breaking.key(i)), fg(Yellow))
        .put("x", fg(Yellow));
  }
}

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::string& version_title() {
  static const std::string title = std::string(" v") + VERSION_TEXT + " ";
  return title;
}

}  // namespace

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
