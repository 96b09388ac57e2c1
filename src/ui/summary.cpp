#include "ui/summary.hpp"

#include <algorithm>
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
  // Borrowed, not owned: render_sectors passes the address of the map it was given.
  const SymbolMap* map;
  bool operator()(std::uint32_t a, std::uint32_t b) const {
    return map->sector_name(a) < map->sector_name(b);
  }
};

void render_state_word(LineWriter& line, const HeaderInputs& in) {
  line.item({{"●", look(in.connected ? Role::Up : Role::Down)},
             {" "},
             {in.connected ? "Connected" : "Disconnected"}});
}

// Line 1's counts, each whole or not at all. While the feed is down they are as old as
// the rows, and drawn like them.
void render_counts(LineWriter& line, const HeaderInputs& in) {
  const auto ink = [&](Role live) { return in.connected ? look(live) : look(Role::Stale); };
  const term::Style plain = in.connected ? term::Style{} : look(Role::Stale);
  line.item({{"  │  "}, {std::to_string(in.priced), plain}, {" symbols", plain}})
      .item({{"  │  "}, {"▲ ", ink(Role::Up)}, {std::to_string(in.up), ink(Role::Up)}})
      .item({{"  "}, {"▼ ", ink(Role::Down)}, {std::to_string(in.down), ink(Role::Down)}})
      .item({{"  "}, {"─ ", ink(Role::Muted)}, {std::to_string(in.flat), ink(Role::Muted)}});
}

// Needs a count above zero, or the division has no meaningful result; render_sectors passes over
// sectors with a count of 0.
double average(const SectorSum& s) { return s.sum / static_cast<double>(s.count); }

HeaderItems sector_items(const SymbolMap& map) {
  const std::vector<SectorSum>& sectors = map.overview().sectors();
  Podium<double, std::uint32_t> movers;
  for (std::uint32_t id = 0; id < sectors.size(); ++id)
    if (sectors[id].count != 0) movers.offer(std::abs(average(sectors[id])), id, SectorBefore{&map});
  HeaderItems out;
  for (std::size_t i = 0; i < movers.size(); ++i) {
    const double avg = average(sectors[movers.value(i)]);
    out.items.push_back({std::string(map.sector_name(movers.value(i))), fmt_change(avg), sign_role(avg)});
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

constexpr std::string_view SECTORS_LABEL = "Sectors:  ";
constexpr std::size_t SHORTEST_SECTOR = 8;  // cells a shortened sector name keeps, "…" included

// The cells line 2 takes with its first `shown` sectors, each name shortened to at most
// `names` cells.
std::size_t sectors_width(const HeaderItems& in, std::size_t shown, std::size_t names) {
  std::size_t out = term::display_width(SECTORS_LABEL);
  for (std::size_t i = 0; i < shown; ++i)
    out += (i > 0 ? term::display_width(SEPARATOR) : 0) +
           std::min(term::display_width(in.items[i].name), names) + 1 +
           term::display_width(in.items[i].figure);
  return out;
}

// How many sectors line 2 shows in `room` and how long their names may be: as many as fit
// with names of SHORTEST_SECTOR cells, then the names as whole as the room allows.
struct SectorFit {
  std::size_t shown;
  std::size_t names;
};

SectorFit fit_sectors(const HeaderItems& in, std::size_t room) {
  std::size_t shown = in.items.size();
  while (shown > 1 && sectors_width(in, shown, SHORTEST_SECTOR) > room) --shown;
  std::size_t names = 0;
  for (std::size_t i = 0; i < shown; ++i) names = std::max(names, term::display_width(in.items[i].name));
  while (names > SHORTEST_SECTOR && sectors_width(in, shown, names) > room) --names;
  return {shown, names};
}

void render_sectors(LineWriter line, const HeaderItems& in) {
  const std::size_t room = line.room();
  line.item({{SECTORS_LABEL, look(Role::Muted)}});
  if (in.items.empty()) {
    line.item({{"no data", look(Role::Muted)}});
    return;
  }
  const SectorFit fit = fit_sectors(in, room);
  for (std::size_t i = 0; i < fit.shown; ++i) {
    const std::string name = term::shortened(in.items[i].name, fit.names);
    line.item({{i > 0 ? SEPARATOR : ""},
               {name},
               {" "},
               {in.items[i].figure, look(in.items[i].role)}});
  }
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

// Built on the first call and kept until the program ends, so the returned reference stays valid.
const std::string& version_title() {
  static const std::string title = std::string(" v") + VERSION_TEXT + " ";
  return title;
}

constexpr std::string_view STATUS_GAP = "  │  ";  // between the counts and the status
constexpr std::size_t SHORTEST_STATUS = 12;  // cells: "connecting…", or a reason's start

// On the bottom border of `area`, from the second cell after its left corner up to
// `right` cells before its right corner, between spaces: the status cut to fit, then the
// endpoint where it fits after it.
void render_border_words(const StatusWords& status, std::string_view endpoint,
                         term::Buffer& frame, term::Rect area, std::size_t right) {
  if (area.width < 2 || area.height == 0) return;
  const std::size_t inside = area.width - 2u;
  if (inside < right + 5) return;
  const std::size_t room = inside - right - 2;  // one "─" after the corner, one before `right`
  const auto y = static_cast<std::uint16_t>(area.y + area.height - 1);
  LineWriter line(frame, {static_cast<std::uint16_t>(area.x + 2), y, static_cast<std::uint16_t>(room), 1});
  if (!status.empty()) line.put(" ").put(status.fitted(room - 2), look(Role::Status)).put(" ");
  if (endpoint.empty()) return;
  if (status.empty()) {
    if (line.room() >= 2 + SHORTEST_STATUS)
      line.put(" ").put(term::shortened(endpoint, line.room() - 2), look(Role::Muted)).put(" ");
  } else if (line.room() >= term::display_width(endpoint) + 3) {
    line.put("─ ").put(endpoint, look(Role::Muted)).put(" ");  // whole after the status, or not
  }
}

}  // namespace

HeaderInputs header_inputs(const App& app, FeedClock::time_point now) {
  const Overview& o = app.symbol_map.overview();
  return {app.connected(), o.priced(), o.up(), o.down(), o.flat(), feed_status(app.connection, now),
          app.connected() ? std::string() : app.connection.endpoint,
          sector_items(app.symbol_map), leader_items(app.symbol_map), breaker_items(app.symbol_map)};
}

StatusWords render_state_line(LineWriter& line, const HeaderInputs& in) {
  render_state_word(line, in);
  render_counts(line, in);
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
  render_state_word(line, in);
  // No border to fall back on: the status comes before the counts, which give way to it.
  const std::size_t gap = term::display_width(STATUS_GAP);
  if (!in.status.empty() && line.room() >= gap + SHORTEST_STATUS)
    line.item({{STATUS_GAP}, {in.status.fitted(line.room() - gap), look(Role::Status)}});
  render_counts(line, in);
}

void render_endpoint(const HeaderInputs& in, term::Buffer& frame, term::Rect box) {
  render_border_words({}, in.endpoint, frame, box, 0);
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
  render_border_words(left_out, in.endpoint, frame, area, term::display_width(version_title()));
  using Draw = void (*)(LineWriter, const HeaderItems&);
  const std::array<std::pair<const HeaderItems*, Draw>, 3> rest{
      {{&in.sectors, render_sectors}, {&in.leaders, render_leaders}, {&in.breakers, render_breakers}}};
  for (std::uint16_t i = 0; i < rest.size(); ++i) {
    const term::Rect at = line(static_cast<std::uint16_t>(i + 1));
    if (at.height == 0) break;  // the box is too short for the rest
    rest[i].second(LineWriter(frame, at), *rest[i].first);
    // Down, the figures are as old as the rows: drawn like them.
    if (!in.connected) frame.set_style(at, look(Role::Stale));
  }
}

}  // namespace tickvane::ui
