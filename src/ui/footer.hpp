#pragma once
// The key-help line at the bottom of the table box, with the scroll position,
// and the search indicator that the tab bar and the footer share.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/app.hpp"
#include "core/bindings.hpp"
#include "ui/term/buffer.hpp"
#include "ui/widgets.hpp"

namespace tickvane::ui {

// The search being typed ("Search: xyz_", Yellow) or kept as a filter after
// Enter ("Filter: xyz", Cyan), then the conditions it could not read ("  not
// understood: price>5", Red); nothing without a search.
struct SearchIndicator {
  bool typing = false;
  std::string_view query;
  std::string unread;  // the words not understood, one space apart

  bool shown() const { return typing || !query.empty(); }
  std::size_t width() const;  // in cells, the whole query shown
  // In at most `room` cells when that leaves a character of the query: its
  // front then gives way to "…", so the end typed last stays by the cursor.
  void put(LineWriter& line, std::size_t room = SIZE_MAX) const;
};

// The indicator of a search line, typed (`typing`) or kept.
SearchIndicator search_indicator(bool typing, std::string_view line);

struct FooterInfo {
  std::uint64_t scroll = 0;  // unclamped
  std::uint64_t count = 0;   // rows of the current tab, or lines of the help
  // The keys offered are the hints of the bindings of this mode (core::Mode).
  std::uint8_t mode = core::NORMAL;
  // Shown first on the line; the tab bar passes it on when it has no room for it.
  SearchIndicator indicator;
  bool paused = false;
  bool alert = false;
  std::string_view copied;  // the symbol just copied, if any
  bool watch_tab = false;   // the watch tab is on the bar: its key is a tab key too
};

// The indicator (if any), "paused", "alert" and "SYM sent to the clipboard (OSC 52)" when
// they hold, the keys that work now, then the position. Where the line is too narrow for them
// all, whole items give way, the least needed first (key hints, then the notes, the
// indicator last); the position always stays, and nothing is cut.
void render_footer(const FooterInfo& info, term::Buffer& frame, term::Rect area);

}  // namespace tickvane::ui
