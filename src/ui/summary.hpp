#pragma once
// The six-line header: connection state, breadth, sector movers, dollar-volume
// leaders and high-of-day breakers over all symbols, and the feed's status.
#include <cstdint>
#include <string>
#include <vector>

#include "core/app.hpp"
#include "ui/status.hpp"
#include "ui/term/buffer.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace tickvane::ui {

// One item of a header line: a name (sector, symbol) and its figure as shown.
struct HeaderItem {
  std::string name;
  std::string figure;
  Role role = Role::Neutral;  // the figure's
  bool operator==(const HeaderItem&) const = default;
};

// What one of lines 2 to 4 shows: a count (breakers) and its items in order;
// for the breakers, also the symbols of the latest new highs, latest first.
struct HeaderItems {
  std::uint64_t count = 0;
  std::vector<HeaderItem> items;
  std::vector<std::string> latest;
  bool operator==(const HeaderItems&) const = default;
};

// Everything the header shows, as the values it shows, taken from the symbol
// map's kept overview and the connection state at one time (the lock held):
// two equal inputs draw the same header.
struct HeaderInputs {
  bool connected = false;
  std::uint64_t priced = 0;
  std::uint64_t up = 0;
  std::uint64_t down = 0;
  std::uint64_t flat = 0;
  StatusWords status;
  std::string endpoint;  // while the feed is not open: where it connects, "ws host:443"
  HeaderItems sectors;
  HeaderItems leaders;
  HeaderItems breakers;
  bool operator==(const HeaderInputs&) const = default;
};

HeaderInputs header_inputs(const core::App& app, FeedClock::time_point now);

// The header's line 1: the dot, the state word and the counts (each item whole or not at
// all; drawn as old while the feed is down), then the feed's status (status.hpp) after
// them when it fits whole. Returns the status when it did not fit, for the caller to show
// elsewhere; an empty one when nothing is left to say.
StatusWords render_state_line(LineWriter& line, const HeaderInputs& in);

// The box with its four lines, each showing whole items (a leader with its amount, a
// breaker with its count) and leaving out those that do not fit, never cutting one;
// sector names whole where there is room, else shortened with "…". A status that line 1
// has no room for goes on the bottom border, before the version, cut to fit, and the
// endpoint after it where it fits. While the feed is down the figures are drawn as old.
void render_summary(const HeaderInputs& in, term::Buffer& frame, term::Rect area);

// The header of a short screen: its first line alone, without the box: the connection
// state, the status (cut to what is left when it does not fit whole, left out only with
// fewer than 12 cells for it), then the counts where they fit after it.
void render_summary_line(const HeaderInputs& in, term::Buffer& frame, term::Rect area);

// The endpoint on the bottom border of `box`, for a short screen whose header has no border.
void render_endpoint(const HeaderInputs& in, term::Buffer& frame, term::Rect box);

}  // namespace tickvane::ui
