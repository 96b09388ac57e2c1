/*
 * Shows one symbol's record in a box over the table. record_shown() copies what the App holds on
 * the symbol, record_lines() turns that into labelled text, and render_record() has place() wrap
 * the values and size the box before it clears the cells beneath and draws the lines in view.
 * After the first step the App is no longer needed, so drawing works from values alone.
 */
#include "ui/record_box.hpp"

#include <algorithm>
#include <optional>

#include "core/record_fields.hpp"
#include "core/tabs.hpp"
#include "ui/format.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace tickvane::ui {

namespace {

using core::AhRow;
using core::SymbolRow;

constexpr std::uint16_t MAX_WIDTH = 64;
constexpr std::size_t LABEL_CELLS = 16;
constexpr std::string_view NONE = "-";
constexpr std::string_view CLOSE_HINT = "Esc:close";

// A whole count with its thousands apart: 52300000 is 52,300,000.
std::string grouped(std::int64_t value) {
  // Negating in unsigned arithmetic gives the right size even for the smallest int64, whose
  // negation would overflow as a signed value.
  const std::uint64_t size =
      value < 0 ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
  const std::string digits = std::to_string(size);
  std::string out = value < 0 ? "-" : "";
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes in where the digits still to come are a multiple of three: in 52300000, with
    // eight digits, before indexes 2 and 5.
    if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
    out += digits[i];
  }
  return out;
}

template <class T, class F>
std::string or_none(const std::optional<T>& value, F format) {
  return value ? format(*value) : std::string(NONE);
}

template <class T>
std::optional<T> copy_of(const T* found) {
  return found ? std::optional<T>(*found) : std::nullopt;
}

// The tabs are indexes into core::ALL_TABS and are not checked here. The blanks between them give
// wrapped() places to break a long list.
std::string tabs_text(const std::vector<std::size_t>& tabs) {
  std::string out;
  for (std::size_t tab : tabs) {
    if (!out.empty()) out += ' ';
    out += std::string(1, core::ALL_TABS[tab].key) + ":" + std::string(core::ALL_TABS[tab].label);
  }
  return out.empty() ? "none" : out;
}

std::string text(const std::optional<std::string>& value) { return value.value_or(std::string(NONE)); }
auto money = [](double v) { return fmt_dollars(v); };
auto change = [](double v) { return fmt_change(v); };
auto count = [](std::int64_t v) { return grouped(v); };

// The value's lines in `cells` cells each: broken at blanks where it can be,
// else within a word; at least one.
std::vector<std::string_view> wrapped(std::string_view value, std::size_t cells) {
  std::vector<std::string_view> out;
  // With no cells to wrap into, the loop is skipped and the value stays in one piece.
  while (cells > 0 && term::display_width(value) > cells) {
    std::string_view head = term::head_within(value, cells);
    // A blank at index 0 is not taken as a break, since it would leave an empty head and the loop
    // would make no progress.
    if (const std::size_t blank = head.rfind(' '); blank != std::string_view::npos && blank > 0)
      head = head.substr(0, blank);
    // Not even the first character fits, for example a wide one in a single cell: stop, and let
    // the rest go out as the last line.
    if (head.empty()) break;
    out.push_back(head);
    value.remove_prefix(head.size());
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
  }
  // Runs for an empty value too, so its label still gets a line.
  out.push_back(value);
  return out;
}

// The box, and its lines as drawn: a label and a part of its value, or a
// value's next part under a blank label.
struct Placed {
  term::Rect box;
  std::vector<std::pair<std::string_view, std::string>> lines;
};

// The result is empty without a symbol, or when the table region was too small for its strips,
// which the footer's zero height tells.
Placed place(std::string_view sym, const std::vector<RecordLine>& lines, const TableLayout& layout) {
  Placed out;
  if (sym.empty() || layout.footer.height == 0) return out;
  // The header line and the rows below it, taken as one area; the tab bar and the footer stay
  // visible.
  const term::Rect area{layout.header.x, layout.header.y, layout.header.width,
                        static_cast<std::uint16_t>(layout.header.height + layout.rows.height)};
  const std::uint16_t width = std::min(area.width, MAX_WIDTH);
  // Borders, a blank either side, and the labels.
  const std::size_t frame = 4 + LABEL_CELLS;
  // At the full 64 cells the frame takes 20 and leaves 44 for values; at 20 cells or fewer there
  // are none, and the guard keeps the subtraction from wrapping around.
  const std::size_t value_cells = width > frame ? width - frame : 0;
  for (const RecordLine& l : lines) {
    std::string_view label = l.label;
    for (std::string_view part : wrapped(l.value, value_cells)) {
      // The part is copied into a string because render_record() passes a temporary list, which is
      // gone before the lines are drawn.
      out.lines.emplace_back(label, std::string(part));
      label = {};
    }
  }
  // Two more for the borders. When the lines outnumber the area's height the box is cut to it, and
  // scrolling reaches the rest.
  const auto height = static_cast<std::uint16_t>(std::min<std::size_t>(area.height, out.lines.size() + 2));
  out.box = {static_cast<std::uint16_t>(area.x + (area.width - width) / 2), area.y, width, height};
  return out;
}

}  // namespace

// The rows are copied, so the result stays valid when the App changes afterwards. Either may be
// absent; of several after-hours rows for the symbol, the first is taken.
RecordShown record_shown(const core::App& app, std::string_view sym) {
  const auto ah = std::find_if(app.ah_rows.begin(), app.ah_rows.end(),
                               [&](const AhRow& r) { return r.sym == sym; });
  return {copy_of(app.symbol_map.find(sym)), copy_of(ah != app.ah_rows.end() ? &*ah : nullptr),
          core::tabs_showing(app, sym)};
}

std::vector<RecordLine> record_lines(const RecordShown& shown) {
  const std::optional<SymbolRow>& r = shown.row;
  const std::optional<AhRow>& ah = shown.after_hours;
  // A symbol listed only after hours shows what that record holds.
  auto of = [&](auto from_symbol, auto from_after_hours) -> std::string {
    if (r) return from_symbol(*r);
    if (ah) return from_after_hours(*ah);
    return std::string(NONE);
  };
  auto symbol_only = [&](auto from_symbol) {
    return of(from_symbol, [](const AhRow&) { return std::string(NONE); });
  };
  using core::RECORD_LABELS;
  // The labels written here are replaced below by RECORD_LABELS, matched by position, so an entry
  // added or moved must be added or moved there too; at() throws if that list is shorter. The
  // previous close comes from the after-hours record alone, even when the symbol has a row of its
  // own.
  std::vector<RecordLine> out = {
      {"Name", of([](const SymbolRow& s) { return text(s.name); }, [](const AhRow& a) { return text(a.name); })},
      {"Sector", symbol_only([](const SymbolRow& s) { return text(s.sector); })},
      {"Last", of([](const SymbolRow& s) { return fmt_price(s.last); }, [](const AhRow& a) { return fmt_price(a.last); })},
      {"Change", of([](const SymbolRow& s) { return or_none(s.chg, change); }, [](const AhRow& a) { return change(a.chg); })},
      {"Volume", of([](const SymbolRow& s) { return count(s.vol); }, [](const AhRow& a) { return count(a.vol); })},
      {"Relative volume", symbol_only([](const SymbolRow& s) { return or_none(s.rvol, fmt_ratio); })},
      {"Gap", symbol_only([](const SymbolRow& s) { return or_none(s.gap, change); })},
      {"High of day", symbol_only([](const SymbolRow& s) { return fmt_price(s.hod); })},
      {"HOD breaks", symbol_only([](const SymbolRow& s) { return std::to_string(s.hodc); })},
      {"Dollar volume", of([](const SymbolRow& s) { return money(s.dvol); }, [](const AhRow& a) { return money(a.dvol); })},
      {"Market cap", symbol_only([](const SymbolRow& s) { return or_none(s.mcap, money); })},
      {"Float", symbol_only([](const SymbolRow& s) { return or_none(s.float_shares, count); })},
      {"Trades", symbol_only([](const SymbolRow& s) { return count(s.tc); })},
      {"Volume / minute", symbol_only([](const SymbolRow& s) { return count(s.vpm); })},
      {"Previous close", ah ? fmt_price(ah->prev) : std::string(NONE)},
      {"In tabs", tabs_text(shown.tabs)},
  };
  // The labels are the core's, which the scroll keys count.
  for (std::size_t i = 0; i < out.size(); ++i) out[i].label = RECORD_LABELS.at(i);
  return out;
}

// Returns the box and the count of all wrapped lines, not just those in view, and does so even
// when the box is too small to draw in.
RecordDrawn render_record(std::string_view sym, const RecordShown& shown, std::uint64_t scroll,
                          term::Buffer& frame, const TableLayout& layout) {
  if (sym.empty()) return {};
  const Placed placed = place(sym, record_lines(shown), layout);
  const term::Rect box = placed.box;
  const RecordDrawn drawn{box, placed.lines.size()};
  if (box.width == 0 || box.height == 0) return drawn;
  // What the table drew under the box goes, styles and all.
  for (std::uint16_t y = box.y; y < box.y + box.height; ++y)
    for (std::uint16_t x = box.x; x < box.x + box.width; ++x) frame.at(x, y) = term::Cell{};
  const std::string title = " " + std::string(sym) + " ";
  draw_box(frame, box, {title, look(Role::Symbol)}, {CLOSE_HINT, look(Role::KeyHint)});
  const term::Rect in = inner(box);
  if (in.width < 2) return drawn;
  // Scrolled no further than the last line at the bottom.
  const std::size_t start = static_cast<std::size_t>(
      std::min<std::uint64_t>(scroll, placed.lines.size() - std::min<std::size_t>(placed.lines.size(), in.height)));
  term::Rect line{static_cast<std::uint16_t>(in.x + 1), in.y, static_cast<std::uint16_t>(in.width - 1), 1};
  for (std::size_t i = start; i < placed.lines.size() && line.y < in.y + in.height; ++i, ++line.y) {
    const auto& [label, part] = placed.lines[i];
    LineWriter out(frame, line);
    out.put(label, look(Role::FieldName));
    // Values start in one column: a label of 15 cells is followed by 1 blank, and the blank label
    // of a continued value by 16. A longer label still gets one blank, and the subtraction never
    // reaches zero.
    out.pad(LABEL_CELLS - std::min(LABEL_CELLS - 1, term::display_width(label)));
    out.put(part);
  }
  return drawn;
}

}  // namespace tickvane::ui
