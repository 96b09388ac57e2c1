#pragma once
// The tab bar: where each tab's caption lies, which drawing and pointer
// hit-testing both ask, and its drawing.
#include <array>
#include <cstddef>
#include <cstdint>

#include "core/tab_table.hpp"
#include "ui/footer.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::ui {

// A caption's cells on the tab-bar line; width 0 when it is not shown.
struct CaptionSpan {
  std::uint16_t x = 0, width = 0;
};

struct TabBarLayout {
  bool short_labels = false;
  std::array<CaptionSpan, core::ALL_TABS.size()> captions{};
  bool indicator = false;  // the search indicator follows the captions
};

// The captions in the bar's order (core::BAR_ORDER), the watch tab's only
// while `watch_shown`: whole where they and the search indicator fit; else
// short ones; where even those do not all fit, the selected caption and as
// many of its neighbours as fit whole. No caption is ever cut.
TabBarLayout tab_bar_layout(term::Rect bar, std::size_t selected, const SearchIndicator& indicator,
                            bool watch_shown = false);

// Draws the bar as laid out, with tab `selected` marked; the indicator where
// layout.indicator says (if not there, the footer shows it).
void render_tab_bar(const TabBarLayout& layout, std::size_t selected,
                    const SearchIndicator& indicator, term::Buffer& frame, term::Rect bar);

}  // namespace tickvane::ui
