#include "ui/footer.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "core/filter.hpp"
#include "core/tabs.hpp"
#include "ui/theme.hpp"

namespace tickvane::ui {

namespace {

constexpr std::string_view GAP = "  ";
// The indicator's pieces around the query: its width is counted from these.
constexpr std::string_view TYPING_LEAD = "Search: ";
constexpr std::string_view TYPING_CURSOR = "_";
constexpr std::string_view KEPT_LEAD = "Filter: ";
constexpr std::string_view UNREAD_LEAD = "  not understood: ";

using core::Hint;

constexpr std::string_view PAUSED = "paused";
constexpr std::string_view ALERT = "alert";
// The program can only send the symbol; whether a clipboard took it, it cannot know.
constexpr std::string_view COPIED = " sent to the clipboard (OSC 52)";

// The hints of the bindings that work in a mode, in the table's order;
// gathered once per mode, not per frame.
std::span<const Hint> hints_of(std::uint8_t mode) {
  static const auto gather = [](std::uint8_t m) {
    std::vector<Hint> out;
    for (const core::Binding& b : core::bindings())
      if ((b.modes & m) != 0 && b.hint.shown()) out.push_back(b.hint);
    return out;
  };
  static const std::vector<Hint> normal = gather(core::NORMAL), search = gather(core::SEARCH),
                                 help = gather(core::HELP), record = gather(core::RECORD);
  switch (mode) {
    case core::HELP: return help;
    case core::SEARCH: return search;
    case core::RECORD: return record;
    default: return normal;
  }
}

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
  int highest = 0;
  for (const Hint& h : hints) highest = std::max(highest, h.drop_rank);
  for (int rank = 1; rank <= highest; ++rank)
    if (fixed + kept_width(hints, rank) <= room) return rank;
  return highest + 1;
}

// The indicator's pieces around its query, in the mode's colour.
struct IndicatorFrame {
  std::string_view lead, cursor;
  term::Style style;

  std::size_t width() const { return lead.size() + cursor.size(); }
};

IndicatorFrame indicator_frame(bool typing) {
  if (typing) return {TYPING_LEAD, TYPING_CURSOR, look(Role::Search)};
  return {KEPT_LEAD, "", look(Role::Filter)};
}

std::size_t unread_width(const std::string& unread) {
  return unread.empty() ? 0 : UNREAD_LEAD.size() + term::display_width(unread);
}

}  // namespace

SearchIndicator search_indicator(bool typing, std::string_view line) {
  SearchIndicator out{typing, line, {}};
  for (const std::string& word : core::read_filter(line).not_understood)
    out.unread += (out.unread.empty() ? "" : " ") + word;
  return out;
}

std::size_t SearchIndicator::width() const {
  if (!shown()) return 0;
  return indicator_frame(typing).width() + term::display_width(query) + unread_width(unread);
}

void SearchIndicator::put(LineWriter& line, std::size_t room) const {
  if (!shown()) return;
  const IndicatorFrame frame = indicator_frame(typing);
  const std::size_t elided_frame =
      frame.width() + term::display_width(term::ELLIPSIS) + unread_width(unread);
  line.put(frame.lead, frame.style);
  if (width() > room && room > elided_frame)
    line.put(term::ELLIPSIS, frame.style).put(term::tail_within(query, room - elided_frame), frame.style);
  else
    line.put(query, frame.style);
  line.put(frame.cursor, frame.style);
  if (!unread.empty()) line.put(UNREAD_LEAD, look(Role::Unread)).put(unread, look(Role::Unread));
}

// "paused", "alert" and "SYM sent to the clipboard (OSC 52)": what the last keys did, which
// no hint may push off the line.
std::size_t status_width(const FooterInfo& info) {
  std::size_t width = 0;
  if (info.paused) width += PAUSED.size() + GAP.size();
  if (info.alert) width += ALERT.size() + GAP.size();
  if (!info.copied.empty()) width += COPIED.size() + term::display_width(info.copied) + GAP.size();
  return width;
}

void put_status(const FooterInfo& info, LineWriter& line) {
  if (info.paused) line.put(PAUSED, look(Role::Paused)).put(GAP);
  if (info.alert) line.put(ALERT, look(Role::Alert)).put(GAP);
  if (!info.copied.empty())
    line.put(info.copied, look(Role::Copied)).put(COPIED, look(Role::Copied)).put(GAP);
}

// The mode's hints that hold with the tabs on the bar now.
std::vector<Hint> hints_now(const FooterInfo& info) {
  std::vector<Hint> out;
  for (const Hint& h : hints_of(info.mode))
    if (h.holds(info.watch_tab)) out.push_back(h);
  return out;
}

void render_footer(const FooterInfo& info, term::Buffer& frame, term::Rect area) {
  const std::vector<Hint> hints = hints_now(info);
  const std::string position = position_text(info.scroll, info.count);
  const std::size_t lead =
      (info.indicator.shown() ? info.indicator.width() + GAP.size() : 0) + status_width(info);
  const int keep = keep_from_rank(hints, lead + position.size(), area.width);

  LineWriter line(frame, area);
  if (info.indicator.shown()) {
    // What the hints kept and the position leave over; too little leaves the
    // indicator whole and the line cut at its edge.
    const std::size_t rest =
        GAP.size() + status_width(info) + kept_width(hints, keep) + position.size();
    info.indicator.put(line, area.width > rest ? area.width - rest : 0);
    line.put(GAP);
  }
  put_status(info, line);
  for (const Hint& h : hints) {
    if (!kept(h, keep)) continue;
    line.put(h.key, look(Role::KeyHint)).put(h.action).put(GAP);
  }
  line.put(position, look(Role::Muted));
}

}  // namespace tickvane::ui
