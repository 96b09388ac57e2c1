#pragma once
// One symbol's whole record, in a box over the table: every field, and the
// tabs that show the symbol now. Drawing and pointer hit-testing both ask
// record_box where it lies.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app.hpp"
#include "ui/layout.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::ui {

struct RecordLine {
  std::string_view label;
  std::string value;  // "-" where the record has none
  bool operator==(const RecordLine&) const = default;
};

// What a symbol's box shows, copied from the App under the lock: the
// symbol's record in the market and its after-hours record (either may be
// missing) and the tabs that show it now. The lines are formatted from it
// when drawing, without the lock.
struct RecordShown {
  std::optional<core::SymbolRow> row;
  std::optional<core::AhRow> after_hours;
  std::vector<std::size_t> tabs;  // indexes of core::ALL_TABS, in bar order
  bool operator==(const RecordShown&) const = default;
};

// The lock held: what the box of `sym` shows.
RecordShown record_shown(const core::App& app, std::string_view sym);

// The box's lines, always the same labels in the same order.
std::vector<RecordLine> record_lines(const RecordShown& shown);

// A box as drawn: where it lies (empty when none is open or the table region
// has no room inside its border) and how many lines it has.
struct RecordDrawn {
  term::Rect box{};
  std::size_t lines = 0;
};

// Draws the box of `sym`, when one is open, over the table from the column
// headers' line down, centred, as tall as its lines (a value too long for the
// box goes on over the lines below it, at word breaks); from its line
// `scroll` on, the last line no higher than the bottom.
RecordDrawn render_record(std::string_view sym, const RecordShown& shown, std::uint64_t scroll,
                          term::Buffer& frame, const TableLayout& layout);

}  // namespace tickvane::ui
