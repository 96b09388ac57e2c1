#include "ui/summary.hpp"

#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "tickvane/version.hpp"
#include "ui/format.hpp"
#include "ui/status.hpp"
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

// Line 1's counts, in the box and alone on a short screen alike.
void render_breadth(LineWriter& line, const App& app, const Overview& o) {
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

constexpr std::string_view STATUS_GAP = "  │  ";  // between the counts and the status
constexpr term::Style STATUS_STYLE = fg(Yellow);
constexpr std::size_t SHORTEST_STATUS = 12;  // cells: "connecting…", or a reason's start

// On the bottom border, from the second cell after its left corner up to a cell before
// the version, between spaces, cut to fit.
void render_border_status(const FeedStatus& status, term::Buffer& frame, term::Rect area) {
  if (area.width < 2 || area.height == 0) return;
  const std::size_t version = term::display_width(version_title());
  const std::size_t inside = area.width - 2u;
  if (inside < version + 5) return;
  const std::size_t room = inside - version - 2;  // one "─" after the corner, one before the version
  const std::string text = status.fitted(room - 2);
  if (text.empty()) return;
  const auto y = static_cast<std::uint16_t>(area.y + area.height - 1);
  LineWriter(frame, {static_cast<std::uint16_t>(area.x + 2), y, static_cast<std::uint16_t>(room), 1})
      .put(" ")
      .put(text, STATUS_STYLE)
      .put(" ");
}

}  // namespace

FeedStatus render_state_line(LineWriter& line, const App& app, FeedClock::time_point now) {
  render_breadth(line, app, app.symbol_map.overview());
  FeedStatus status = feed_status(app.connection, now);
  if (status.empty()) return status;
  const std::string whole = status.text();
  // Asked only when it fits: an item left out would close the line to the caller too.
  if (term::display_width(STATUS_GAP) + term::display_width(whole) > line.room()) return status;
  const std::uint16_t before = line.x();
  line.item({{STATUS_GAP}, {whole, STATUS_STYLE}});
  return line.x() == before ? status : FeedStatus{};
}

void render_summary_line(const App& app, term::Buffer& frame, term::Rect area,
                         FeedClock::time_point now) {
  LineWriter line(frame, area);
  const FeedStatus left_out = render_state_line(line, app, now);
  // No border to fall back on: what is left of the line, when that says enough.
  const std::size_t gap = term::display_width(STATUS_GAP);
  if (left_out.empty() || line.room() < gap + SHORTEST_STATUS) return;
  const std::string text = left_out.fitted(line.room() - gap);
  line.item({{STATUS_GAP}, {text, STATUS_STYLE}});
}

void render_summary(const App& app, term::Buffer& frame, term::Rect area,
                    FeedClock::time_point now) {
  draw_box(frame, area, {" vantorlex Scanner "}, {version_title(), fg(DarkGray)});
  const term::Rect in = inner(area);
  if (in.height == 0) return;
  auto line = [&](std::uint16_t i) {
    const bool shown = i < in.height;
    return LineWriter(frame, {in.x, static_cast<std::uint16_t>(in.y + i), in.width,
                                  static_cast<std::uint16_t>(shown ? 1 : 0)});
  };
  LineWriter first = line(0);
  const FeedStatus left_out = render_state_line(first, app, now);
  if (!left_out.empty()) render_border_status(left_out, frame, area);
  render_sectors(line(1), app.symbol_map);
  render_leaders(line(2), app.symbol_map);
  render_breakers(line(3), app.symbol_map);
}

}  // namespace tickvane::ui
