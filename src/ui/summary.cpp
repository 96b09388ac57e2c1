#include "ui/summary.hpp"

#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "tickvane/version.hpp"
#include "ui/format.hpp"
#include "ui/status.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace tickvane::ui {

namespace {

using core::App;
using core::Overview;
using core::Podium;
using core::SectorSum;
using core::SymbolMap;

constexpr std::string_view SEPARATOR = "  ·  ";  // between two sectors or leaders

// Sectors by id, in byte order of their names.
struct SectorBefore {
  const SymbolMap* map;
  bool operator()(std::uint32_t a, std::uint32_t b) const {
    return map->sector_name(a) < map->sector_name(b);
  }
};

// Line 1's counts, in the box and alone on a short screen alike.
void render_breadth(LineWriter& line, const HeaderInputs& in) {
  const term::Style& up = look(Role::Up);
  const term::Style& down = look(Role::Down);
  const term::Style& muted = look(Role::Muted);
  line.item({{"●", in.connected ? up : down},
             {" "},
             {in.connected ? "Connected" : "Disconnected"}})
      .item({{"  │  "}, {std::to_string(in.priced)}, {" symbols"}})
      .item({{"  │  "}, {"▲ ", up}, {std::to_string(in.up), up}})
      .item({{"  "}, {"▼ ", down}, {std::to_string(in.down), down}})
      .item({{"  "}, {"─ ", muted}, {std::to_string(in.flat), muted}});
}

double average(const SectorSum& s) { return s.sum / static_cast<double>(s.count); }

HeaderItems sector_items(const SymbolMap& map) {
  const std::vector<SectorSum>& sectors = map.overview().sectors();
  Podium<double, std::uint32_t> movers;
  for (std::uint32_t id = 0; id < sectors.size(); ++id)
    if (sectors[id].count != 0) movers.offer(std::abs(average(sectors[id])), id, SectorBefore{&map});
  HeaderItems out;
  for (std::size_t i = 0; i < movers.size(); ++i) {
    const double avg = average(sectors[movers.value(i)]);
    const std::string name(cut_bytes(map.sector_name(movers.value(i)), 12));
    out.items.push_back({name, fmt_change(avg), sign_role(avg)});
  }
  return out;
}

HeaderItems leader_items(const SymbolMap& map) {
  const auto& leaders = map.overview().leaders();
  HeaderItems out;
  for (std::size_t i = 0; i < leaders.size(); ++i)
    out.items.push_back({map[leaders.value(i)].sym, fmt_dollars(leaders.key(i))});
  return out;
}

HeaderItems breaker_items(const SymbolMap& map) {
  const auto& breaking = map.overview().breaking();
  HeaderItems out{map.overview().breakers(), {}, {}};
  for (std::size_t i = 0; i < breaking.size(); ++i)
    out.items.push_back({map[breaking.value(i)].sym, std::to_string(breaking.key(i))});
  const auto& latest = map.latest_breakers();
  for (std::size_t i = 0; i < latest.size(); ++i) out.latest.push_back(map[latest.value(i)].sym);
  return out;
}

void render_sectors(LineWriter line, const HeaderItems& in) {
  line.item({{"Sectors:  ", look(Role::Muted)}});
  if (in.items.empty()) {
    line.item({{"no data", look(Role::Muted)}});
    return;
  }
  for (std::size_t i = 0; i < in.items.size(); ++i)
    line.item({{i > 0 ? SEPARATOR : ""},
               {in.items[i].name},
               {" "},
               {in.items[i].figure, look(in.items[i].role)}});
}

void render_leaders(LineWriter line, const HeaderItems& in) {
  line.item({{"$ Leaders:  ", look(Role::Muted)}});
  if (in.items.empty()) {
    line.item({{"no data", look(Role::Muted)}});
    return;
  }
  for (std::size_t i = 0; i < in.items.size(); ++i)
    line.item({{i > 0 ? SEPARATOR : ""},
               {in.items[i].name, look(Role::Symbol)},
               {" "},
               {in.items[i].figure}});
}

void render_breakers(LineWriter line, const HeaderItems& in) {
  line.item({{"HOD Breaks:  ", look(Role::Muted)}, {std::to_string(in.count)}, {" symbols"}});
  // "Top:" leads the first breaker, and goes with it where it does not fit.
  const term::Style& breaks = look(Role::Breaks);
  for (std::size_t i = 0; i < in.items.size(); ++i) {
    line.item({{i > 0 ? "  " : "  ·  Top: "},
               {in.items[i].name, with(breaks, term::ATTR_BOLD)},
               {" ", breaks},
               {in.items[i].figure, breaks},
               {"x", breaks}});
  }
  // As does "Latest:" the latest breaker, after them where there is room.
  for (std::size_t i = 0; i < in.latest.size(); ++i)
    line.item({{i > 0 ? "  " : "  ·  Latest: "}, {in.latest[i], with(breaks, term::ATTR_BOLD)}});
}

const std::string& version_title() {
  static const std::string title = std::string(" v") + VERSION_TEXT + " ";
  return title;
}

constexpr std::string_view STATUS_GAP = "  │  ";  // between the counts and the status
constexpr std::size_t SHORTEST_STATUS = 12;  // cells: "connecting…", or a reason's start

// On the bottom border, from the second cell after its left corner up to a cell before
// the version, between spaces, cut to fit.
void render_border_status(const StatusWords& status, term::Buffer& frame, term::Rect area) {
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
      .put(text, look(Role::Status))
      .put(" ");
}

}  // namespace

HeaderInputs header_inputs(const App& app, FeedClock::time_point now) {
  const Overview& o = app.symbol_map.overview();
  return {app.connected(), o.priced(), o.up(), o.down(), o.flat(), feed_status(app.connection, now),
          sector_items(app.symbol_map), leader_items(app.symbol_map), breaker_items(app.symbol_map)};
}

StatusWords render_state_line(LineWriter& line, const HeaderInputs& in) {
  render_breadth(line, in);
  const StatusWords& status = in.status;
  if (status.empty()) return status;
  const std::string whole = status.text();
  // Asked only when it fits: an item left out would close the line to the caller too.
  if (term::display_width(STATUS_GAP) + term::display_width(whole) > line.room()) return status;
  const std::uint16_t before = line.x();
  line.item({{STATUS_GAP}, {whole, look(Role::Status)}});
  return line.x() == before ? status : StatusWords{};
}

void render_summary_line(const HeaderInputs& in, term::Buffer& frame, term::Rect area) {
  LineWriter line(frame, area);
  const StatusWords left_out = render_state_line(line, in);
  // No border to fall back on: what is left of the line, when that says enough.
  const std::size_t gap = term::display_width(STATUS_GAP);
  if (left_out.empty() || line.room() < gap + SHORTEST_STATUS) return;
  const std::string text = left_out.fitted(line.room() - gap);
  line.item({{STATUS_GAP}, {text, look(Role::Status)}});
}

void render_summary(const HeaderInputs& in, term::Buffer& frame, term::Rect area) {
  draw_box(frame, area, {" vantorlex Scanner "}, {version_title(), look(Role::Muted)});
  const term::Rect inside = inner(area);
  if (inside.height == 0) return;
  auto line = [&](std::uint16_t i) {
    return term::Rect{inside.x, static_cast<std::uint16_t>(inside.y + i), inside.width,
                      static_cast<std::uint16_t>(i < inside.height ? 1 : 0)};
  };
  LineWriter first(frame, line(0));
  const StatusWords left_out = render_state_line(first, in);
  if (!left_out.empty()) render_border_status(left_out, frame, area);
  using Draw = void (*)(LineWriter, const HeaderItems&);
  const std::array<std::pair<const HeaderItems*, Draw>, 3> rest{
      {{&in.sectors, render_sectors}, {&in.leaders, render_leaders}, {&in.breakers, render_breakers}}};
  for (std::uint16_t i = 0; i < rest.size(); ++i) {
    const term::Rect at = line(static_cast<std::uint16_t>(i + 1));
    if (at.height == 0) break;  // the box is too short for the rest
    rest[i].second(LineWriter(frame, at), *rest[i].first);
  }
}

}  // namespace tickvane::ui
