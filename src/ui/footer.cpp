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
constexpr std::string_view COPIED_SHORT = " sent (OSC 52)";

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

std::size_t hint_width(const Hint& h) {
  return term::display_width(h.key) + term::display_width(h.action) + GAP.size();
}

std::string position_text(std::uint64_t scroll, std::uint64_t count) {
  // scroll may be anything up to the largest value: add one without wrapping.
  const std::uint64_t next =
      scroll == std::numeric_limits<std::uint64_t>::max() ? scroll : scroll + 1;
  return std::to_string(std::min(next, count)) + "/" + std::to_string(count);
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

namespace {

// The pieces of the line, each shown whole or left out: the indicator, the notes of what the
// last keys did, the key hints; the position always stays.
struct Item {
  enum Kind { indicator, paused, alert, copied, key_hint } kind;
  const Hint* hint = nullptr;
  // copied: the symbol and "sent (OSC 52)" only; the indicator: at its narrowest, taking
  // what the rest leaves.
  bool short_form = false;
};

// Which item gives way first: the ranked key hints by rank, then the front of the query
// (the indicator shortened), the other hints from the right, the copy's long words, the
// copy, "alert" and "paused", and the indicator last of all.
int keep_order(const Item& item) {
  switch (item.kind) {
    case Item::key_hint: return item.hint->drop_rank == 0 ? 100 : item.hint->drop_rank;
    case Item::indicator: return item.short_form ? 500 : 50;
    case Item::copied: return item.short_form ? 300 : 200;
    case Item::paused:
    case Item::alert: return 400;
  }
  return 0;
}

// The indicator at its narrowest: the front of its query given way.
std::size_t narrowest_indicator(const SearchIndicator& indicator) {
  const std::size_t frame =
      indicator_frame(indicator.typing).width() + unread_width(indicator.unread);
  return indicator.query.empty() ? frame : frame + term::display_width(term::ELLIPSIS) + 1;
}

// The mode's hints that hold with the tabs on the bar now.
std::vector<Hint> hints_now(const FooterInfo& info) {
  std::vector<Hint> out;
  for (const Hint& h : hints_of(info.mode))
    if (h.holds(info.watch_tab)) out.push_back(h);
  return out;
}

std::size_t item_width(const Item& item, const FooterInfo& info) {
  switch (item.kind) {
    case Item::indicator:
      return (item.short_form ? narrowest_indicator(info.indicator) : info.indicator.width()) +
             GAP.size();
    case Item::paused: return PAUSED.size() + GAP.size();
    case Item::alert: return ALERT.size() + GAP.size();
    case Item::copied:
      return term::display_width(info.copied) +
             (item.short_form ? COPIED_SHORT.size() : COPIED.size()) + GAP.size();
    case Item::key_hint: return hint_width(*item.hint);
  }
  return 0;
}

std::vector<Item> all_items(const FooterInfo& info, std::span<const Hint> hints) {
  std::vector<Item> items;
  if (info.indicator.shown()) items.push_back({Item::indicator});
  if (info.paused) items.push_back({Item::paused});
  if (info.alert) items.push_back({Item::alert});
  if (!info.copied.empty()) items.push_back({Item::copied});
  for (const Hint& h : hints) items.push_back({Item::key_hint, &h});
  return items;
}

// Leaves out items, first to give way first, until they and `fixed` cells fit in `room`.
std::vector<Item> fitted_items(std::vector<Item> items, const FooterInfo& info, std::size_t fixed,
                               std::size_t room) {
  auto total = [&] {
    std::size_t width = fixed;
    for (const Item& item : items) width += item_width(item, info);
    return width;
  };
  while (!items.empty() && total() > room) {
    // The first to give way; of equals, the rightmost.
    auto weakest = items.begin();
    for (auto it = items.begin(); it != items.end(); ++it)
      if (keep_order(*it) <= keep_order(*weakest)) weakest = it;
    const bool shortens = weakest->kind == Item::copied || weakest->kind == Item::indicator;
    if (shortens && !weakest->short_form)
      weakest->short_form = true;
    else
      items.erase(weakest);
  }
  return items;
}

}  // namespace

void render_footer(const FooterInfo& info, term::Buffer& frame, term::Rect area) {
  const std::string position = position_text(info.scroll, info.count);
  const std::vector<Hint> hints = hints_now(info);  // the items point into it
  const std::vector<Item> items =
      fitted_items(all_items(info, hints), info, position.size(), area.width);
  std::size_t others = position.size();
  for (const Item& item : items)
    if (item.kind != Item::indicator) others += item_width(item, info);

  LineWriter line(frame, area);
  for (const Item& item : items) {
    switch (item.kind) {
      case Item::indicator:
        info.indicator.put(line, area.width > others + GAP.size() ? area.width - others - GAP.size() : 0);
        break;
      case Item::paused:
        line.put(PAUSED, look(Role::Paused));
        break;
      case Item::alert:
        line.put(ALERT, look(Role::Alert));
        break;
      case Item::copied:
        line.put(info.copied, look(Role::Copied))
            .put(item.short_form ? COPIED_SHORT : COPIED, look(Role::Copied));
        break;
      case Item::key_hint:
        line.put(item.hint->key, look(Role::KeyHint)).put(item.hint->action);
        break;
    }
    line.put(GAP);
  }
  line.put(position, look(Role::Muted));
}

}  // namespace tickvane::ui
