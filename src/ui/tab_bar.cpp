#include "ui/tab_bar.hpp"

#include <algorithm>
#include <string_view>

#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace tickvane::ui {

namespace {

using core::ALL_TABS;
using core::TabDef;
using core::TabKind;

constexpr std::size_t SEPARATOR = 1;   // a blank cell between two captions
constexpr std::size_t INDICATOR_GAP = 2;  // blank cells before the search indicator
constexpr std::size_t TABS = ALL_TABS.size();

// "[1:Volume]" or, short, "[1:Vol]", in the pieces drawn: the bar's widths
// are counted from them too.
std::array<std::string_view, 5> caption(const TabDef& tab, bool short_labels) {
  return {"[", std::string_view(&tab.key, 1), ":", short_labels ? tab.short_label : tab.label,
          "]"};
}

std::size_t caption_width(const TabDef& tab, bool short_labels) {
  std::size_t width = 0;
  for (std::string_view piece : caption(tab, short_labels)) width += term::display_width(piece);
  return width;
}

// The tabs on the bar, in its order: the watch tab only while it lists a symbol.
struct BarTabs {
  std::array<std::size_t, TABS> tabs{};
  std::size_t count = 0;

  explicit BarTabs(bool watch_shown) {
    for (std::size_t tab : core::BAR_ORDER)
      if (watch_shown || ALL_TABS[tab].kind != TabKind::Watch) tabs[count++] = tab;
  }
  // The captions of the places first to last, one blank apart.
  std::size_t run_width(std::size_t first, std::size_t last, bool short_labels) const {
    std::size_t width = (last - first) * SEPARATOR;
    for (std::size_t i = first; i <= last; ++i) width += caption_width(ALL_TABS[tabs[i]], short_labels);
    return width;
  }
  std::size_t place_of(std::size_t tab) const {
    const auto it = std::find(tabs.begin(), tabs.begin() + count, tab);
    return it != tabs.begin() + count ? static_cast<std::size_t>(it - tabs.begin()) : 0;
  }
};

}  // namespace

TabBarLayout tab_bar_layout(term::Rect bar, std::size_t selected, const SearchIndicator& indicator,
                            bool watch_shown) {
  TabBarLayout out;
  const BarTabs on_bar(watch_shown);
  const std::size_t full = on_bar.run_width(0, on_bar.count - 1, false);
  out.short_labels = full > bar.width;
  out.indicator = indicator.shown() && !out.short_labels &&
                  full + INDICATOR_GAP + indicator.width() <= bar.width;
  // The run shown: from the first caption, moved along only as far as it
  // takes to bring the selected one in, then as long as the line allows.
  const std::size_t keep = on_bar.place_of(selected);
  std::size_t first = 0, last = keep;
  while (first < keep && on_bar.run_width(first, last, out.short_labels) > bar.width) ++first;
  if (on_bar.run_width(first, last, out.short_labels) > bar.width) return out;  // not even one
  while (last + 1 < on_bar.count && on_bar.run_width(first, last + 1, out.short_labels) <= bar.width)
    ++last;
  std::size_t x = bar.x;
  for (std::size_t i = first; i <= last; ++i) {
    const std::size_t tab = on_bar.tabs[i];
    const auto width = static_cast<std::uint16_t>(caption_width(ALL_TABS[tab], out.short_labels));
    out.captions[tab] = {static_cast<std::uint16_t>(x), width};
    x += width + SEPARATOR;
  }
  return out;
}

void render_tab_bar(const TabBarLayout& layout, std::size_t selected,
                    const SearchIndicator& indicator, term::Buffer& frame, term::Rect bar) {
  std::uint16_t end = bar.x;
  for (std::size_t i : core::BAR_ORDER) {
    const CaptionSpan span = layout.captions[i];
    if (span.width == 0) continue;
    const TabDef& tab = ALL_TABS[i];
    const Role marked = tab.kind == TabKind::AfterHours ? Role::AhTabSelected : Role::TabSelected;
    const term::Style& style = look(i == selected ? marked : Role::TabIdle);
    LineWriter line(frame, {span.x, bar.y, span.width, bar.height});
    for (std::string_view piece : caption(tab, layout.short_labels)) line.put(piece, style);
    end = static_cast<std::uint16_t>(span.x + span.width);
  }
  if (layout.indicator) {
    LineWriter line(frame, {end, bar.y, static_cast<std::uint16_t>(bar.right() - end), bar.height});
    line.pad(INDICATOR_GAP);
    indicator.put(line);
  }
}

}  // namespace tickvane::ui
