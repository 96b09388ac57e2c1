#include "ui/footer.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string>

#include "core/tabs.hpp"
#include "ui/styles.hpp"

namespace tickvane::ui {

namespace {

using core::ALL_TABS;
using term::colors::Cyan;
using term::colors::DarkGray;
using term::colors::Yellow;

constexpr std::string_view GAP = "  ";
// The indicator's pieces around the query: its width is counted from these.
constexpr std::string_view TYPING_LEAD = "Search: ";
constexpr std::string_view TYPING_CURSOR = "_";
constexpr std::string_view KEPT_LEAD = "Filter: ";
constexpr std::string_view ELIDED = "…";  // the front of a query too long to show

// One "key:action" hint. Where the line is short, hints are left out by rank,
// 1 first; rank 0 is never left out.
struct Hint {
  std::string_view key;
  std::string_view action;
  int drop_rank;
};

// "1-9": the keys of the first and the last tab.
constexpr std::array TAB_KEYS = {ALL_TABS.front().key, '-', ALL_TABS.back().key};

constexpr std::array COMMAND_HINTS = {
    Hint{{TAB_KEYS.data(), TAB_KEYS.size()}, ":tabs", 3},
    Hint{"↑↓jk", ":scroll", 2},
    Hint{"PgUp/PgDn", ":page", 1},
    Hint{"/", ":search", 0},
    Hint{"Esc", ":clear", 0},
    Hint{"q", ":quit", 0},
};
constexpr std::array SEARCH_HINTS = {
    Hint{"Enter", ":filter", 0},
    Hint{"Esc", ":clear", 0},
};
constexpr int MAX_DROP_RANK = 3;

// Whether a hint is shown when those ranked below `keep` are left out.
bool kept(const Hint& h, int keep) { return h.drop_rank == 0 || h.drop_rank >= keep; }

std::size_t hint_width(const Hint& h) {
  return term::display_width(h.key) + term::display_width(h.action) + GAP.size();
}

std::size_t kept_width(std::span<const Hint> hints, int keep) {
  std::size_t width = 0;
  for (const Hint& h : hints)
    if (kept(h, keep)) width += hint_width(h);
  return width;
}

std::string position_text(std::uint64_t scroll, std::uint64_t count) {
  // scroll may be anything up to the largest value: add one without wrapping.
  const std::uint64_t next =
      scroll == std::numeric_limits<std::uint64_t>::max() ? scroll : scroll + 1;
  return std::to_string(std::min(next, count)) + "/" + std::to_string(count);
}

// The lowest rank of hints still shown that lets the line fit: hints ranked
// below it are left out.
int keep_from_rank(std::span<const Hint> hints, std::size_t fixed, std::size_t room) {
  for (int rank = 1; rank <= MAX_DROP_RANK; ++rank)
    if (fixed + kept_width(hints, rank) <= room) return rank;
  return MAX_DROP_RANK + 1;
}

// The indicator's pieces around its query, in the mode's colour.
struct IndicatorFrame {
  std::string_view lead, cursor;
  term::Style style;

  std::size_t width() const { return lead.size() + cursor.size(); }
};

IndicatorFrame indicator_frame(bool typing) {
  if (typing) return {TYPING_LEAD, TYPING_CURSOR, fg(Yellow)};
  return {KEPT_LEAD, "", fg(Cyan)};
}
}  // namespace

std::size_t SearchIndicator::width() const {
  if (!shown()) return 0;
  return indicator_frame(typing).width() + term::display_width(query);
}

void SearchIndicator::put(LineWriter& line, std::size_t room) const {
  if (!shown()) return;
  const IndicatorFrame frame = indicator_frame(typing);
  const std::size_t elided_frame = frame.width() + term::display_width(ELIDED);
  line.put(frame.lead, frame.style);
  if (width() > room && room > elided_frame)
    line.put(ELIDED, frame.style).put(term::tail_within(query, room - elided_frame), frame.style);
  else
    line.put(query, frame.style);
  line.put(frame.cursor, frame.style);
}

void render_footer(const FooterInfo& info, term::Buffer& frame, term::Rect area) {
  const std::span<const Hint> hints =
      info.search_mode ? std::span<const Hint>(SEARCH_HINTS) : std::span<const Hint>(COMMAND_HINTS);
  const std::string position = position_text(info.scroll, info.count);
  const std::size_t lead = info.indicator.shown() ? info.indicator.width() + GAP.size() : 0;
  const int keep = keep_from_rank(hints, lead + position.size(), area.width);

  LineWriter line(frame, area);
  if (info.indicator.shown()) {
    // What the hints kept and the position leave over; too little leaves the
    // indicator whole and the line cut at its edge.
    const std::size_t rest = GAP.size() + kept_width(hints, keep) + position.size();
    info.indicator.put(line, area.width > rest ? area.width - rest : 0);
    line.put(GAP);
  }
  for (const Hint& h : hints) {
    if (!kept(h, keep)) continue;
    line.put(h.key, fg(Yellow)).put(h.action).put(GAP);
  }
  line.put(position, fg(DarkGray));
}

}  // namespace tickvane::ui
