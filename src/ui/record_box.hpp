#pragma once
// One symbol's whole record, in a box over the table: every field, and the
// tabs that show the symbol now. Drawing and pointer hit-testing both ask
// record_box where it lies.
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

// The box's lines for a symbol, from its record in the market (or its
// after-hours record), always the same labels in the same order.
std::vector<RecordLine> record_lines(const core::App& app, std::string_view sym);

// Where the box of `sym` (empty: none open) with these lines lies over the
// table: from the column headers' line down, centred, as tall as its lines (a
// value too long for the box goes on over the lines below it, at word breaks);
// empty when none is open or the table region has no room inside its border.
term::Rect record_box(std::string_view sym, const std::vector<RecordLine>& lines,
                      const TableLayout& layout);

// Draws the box of `sym`, when one is open, from its line `scroll` on (the
// last line no higher than the bottom), and returns how many lines it has.
std::size_t render_record(std::string_view sym, const std::vector<RecordLine>& lines,
                          std::uint64_t scroll, term::Buffer& frame, const TableLayout& layout);

}  // namespace tickvane::ui
