#include "ui/table.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tabs.hpp"
#include "ui/footer.hpp"
#include "ui/format.hpp"
#include "ui/layout.hpp"
#include "ui/styles.hpp"
#include "ui/widgets.hpp"

namespace tickvane::ui {

namespace {

using core::AhRow;
using core::ALL_TABS;
using core::App;
using core::SymbolRow;
using core::TabDef;
using core::TabKind;
using core::ah_view;
using core::tab_def;
using term::colors::Black;
using term::colors::Cyan;
using term::colors::DarkGray;
using term::colors::White;
using term::colors::Yellow;

// One cell before alignment: its text and the colour rule's answer.
struct Cell {
  std::string text;
  term::Style style{};
};

enum class Align { Left, Right };

// One column of a table: a cell is a space, then the text aligned in the
// rest of the width (" {:<6}" in 7 cells, " {:>7}" in 8). A longer text stays
// whole; the column edge cuts it.
template <class Row>
struct Column {
  std::string_view header;  // exactly as wide as the column
  std::uint16_t width;
  Align align;
  Cell (*cell)(const Row&);
};

// A table's looks and its columns, left to right.
template <class Row, std::size_t N>
struct TableDef {
  term::Color header_color;
  std::array<Column<Row>, N> columns;
};

constexpr term::Style SYM_STYLE = fg(White, term::ATTR_BOLD);

Cell plain(std::string text) { return {std::move(text)}; }
Cell sym_cell(const std::string& sym) { return {sym, SYM_STYLE}; }

// A percentage (Chg%, Gap%) coloured by its sign; "-" in DarkGray when absent.
Cell change_cell(const std::optional<double>& value) {
  if (!value) return {"-", fg(DarkGray)};
  return {fmt_change(*value), fg(sign_color(*value))};
}

constexpr TableDef SYMBOL_TABLE{
    White,
    std::to_array<Column<SymbolRow>>({
        {" Sym   ", 7, Align::Left, [](const SymbolRow& r) { return sym_cell(r.sym); }},
        {" Last   ", 8, Align::Right, [](const SymbolRow& r) { return plain(fmt_price(r.last)); }},
        {" Chg%   ", 8, Align::Right, [](const SymbolRow& r) { return change_cell(r.chg); }},
        {" Vol    ", 8, Align::Right, [](const SymbolRow& r) { return plain(fmt_volume(r.vol)); }},
        {" RVol  ", 7, Align::Right,
         [](const SymbolRow& r) {
           if (!r.rvol) return Cell{"-", fg(DarkGray)};
           return Cell{fmt_ratio(*r.rvol), fg(*r.rvol >= 2.0 ? Cyan : White)};
         }},
        {" Gap%   ", 8, Align::Right, [](const SymbolRow& r) { return change_cell(r.gap); }},
        {" HOD    ", 8, Align::Right, [](const SymbolRow& r) { return plain(fmt_price(r.hod)); }},
        {" HOD#  ", 7, Align::Right,
         [](const SymbolRow& r) {
           return Cell{std::to_string(r.hodc), fg(r.hodc != 0 ? Yellow : DarkGray)};
         }},
        {" $Vol   ", 8, Align::Right,
         [](const SymbolRow& r) { return plain(fmt_dollars(r.dvol)); }},
        {" VPM   ", 7, Align::Right, [](const SymbolRow& r) { return plain(fmt_volume(r.vpm)); }},
    })};

constexpr TableDef AFTER_HOURS_TABLE{
    Cyan,
    std::to_array<Column<AhRow>>({
        {" Sym   ", 7, Align::Left, [](const AhRow& r) { return sym_cell(r.sym); }},
        {" Last   ", 8, Align::Right, [](const AhRow& r) { return plain(fmt_price(r.last)); }},
        {" Chg%   ", 8, Align::Right,
         [](const AhRow& r) { return Cell{fmt_change(r.chg), fg(sign_color(r.chg))}; }},
        {" Prev   ", 8, Align::Right,
         [](const AhRow& r) { return Cell{fmt_price(r.prev), fg(DarkGray)}; }},
        {" Vol    ", 8, Align::Right, [](const AhRow& r) { return plain(fmt_volume(r.vol)); }},
        {" $Vol   ", 8, Align::Right, [](const AhRow& r) { return plain(fmt_dollars(r.dvol)); }},
    })};

template <class Row, std::size_t N>
constexpr bool headers_fit(const TableDef<Row, N>& table) {
  for (const auto& c : table.columns)
    if (c.header.size() != c.width) return false;
  return true;
}
static_assert(headers_fit(SYMBOL_TABLE) && headers_fit(AFTER_HOURS_TABLE));

template <class Row, std::size_t N>
constexpr std::array<std::uint16_t, N> widths_of(const TableDef<Row, N>& table) {
  std::array<std::uint16_t, N> widths{};
  for (std::size_t i = 0; i < N; ++i) widths[i] = table.columns[i].width;
  return widths;
}

// The cell text padded to the column: a space, then the text aligned in
// `chars` characters.
void align_into(std::string& out, std::string_view text, Align align, std::size_t chars) {
  const std::size_t pad = chars - std::min(chars, char_count(text));
  out.assign(1, ' ');
  if (align == Align::Right) out.append(pad, ' ');
  out += text;
  if (align == Align::Left) out.append(pad, ' ');
}

constexpr std::string_view CAPTION_SEPARATOR = " ";

// "[1:Volume]" or, short, "[1:Vol]", in the pieces drawn: the bar's width is
// counted from them too.
std::array<std::string_view, 5> caption(const TabDef& tab, bool short_labels) {
  return {"[", std::string_view(&tab.key, 1), ":", short_labels ? tab.short_label : tab.label,
          "]"};
}

std::size_t tab_bar_width(bool short_labels) {
  std::size_t width = (ALL_TABS.size() - 1) * CAPTION_SEPARATOR.size();
  for (const TabDef& tab : ALL_TABS)
    for (std::string_view piece : caption(tab, short_labels)) width += term::display_width(piece);
  return width;
}

// Draws the tab bar: whole captions where they fit, short ones where they do
// not, and the search indicator after them when it fits too. Returns whether
// it drew the indicator; if not, the footer shows it.
bool render_tab_bar(const App& app, const SearchIndicator& indicator, term::Buffer& frame,
                    term::Rect area) {
  const std::size_t full = tab_bar_width(false);
  const bool short_labels = full > area.width;
  constexpr std::string_view GAP = "  ";  // before the search indicator
  const bool indicator_here = indicator.shown() && !short_labels &&
                              full + GAP.size() + indicator.width() <= area.width;
  LineWriter line(frame, area);
  for (std::size_t i = 0; i < ALL_TABS.size(); ++i) {
    const TabDef& tab = ALL_TABS[i];
    const term::Color selected = tab.kind == TabKind::AfterHours ? Cyan : White;
    const term::Style style =
        i == app.tab ? term::Style{Black, selected, term::ATTR_BOLD} : fg(DarkGray);
    if (i > 0) line.put(CAPTION_SEPARATOR);
    for (std::string_view piece : caption(tab, short_labels)) line.put(piece, style);
  }
  if (indicator_here) {
    line.put(GAP);
    indicator.put(line);
  }
  return indicator_here;
}

template <class Row>
const Row& row_of(const Row& row) {
  return row;
}
template <class Row>
const Row& row_of(const Row* row) {
  return *row;
}

// The column headers, then the window of `rows` (records, or pointers to
// them) from `scroll` on, striped, one per line of the rows strip.
template <class Row, std::size_t N, class Item>
void render_rows(term::Buffer& frame, const TableLayout& layout, const TableDef<Row, N>& table,
                 const std::vector<Item>& rows, std::uint64_t scroll) {
  const std::array<std::uint16_t, N> widths = widths_of(table);
  std::array<Span, N> spans;
  frame.set_style(layout.header, fg(table.header_color, term::ATTR_BOLD | term::ATTR_UNDERLINED));
  for (std::size_t i = 0; i < N; ++i) spans[i] = {table.columns[i].header};
  draw_row(frame, layout.header, widths, spans);

  const std::uint64_t count = rows.size();
  if (count == 0) return;
  // A scroll past the end leaves the last row alone at the top.
  const std::uint64_t start = std::min(scroll, count - 1);
  const std::uint64_t end = std::min<std::uint64_t>(start + layout.rows.height, count);
  std::array<std::string, N> texts;
  term::Rect line{layout.rows.x, layout.rows.y, layout.rows.width, 1};
  for (std::uint64_t i = start; i < end; ++i, ++line.y) {
    const bool odd = (i - start) % 2 == 1;
    frame.set_style(line, {std::nullopt, odd ? term::colors::Stripe : term::colors::Default});
    for (std::size_t c = 0; c < N; ++c) {
      const Column<Row>& column = table.columns[c];
      const Cell cell = column.cell(row_of<Row>(rows[i]));
      align_into(texts[c], cell.text, column.align, column.width - 1u);
      spans[c] = {texts[c], cell.style};
    }
    draw_row(frame, line, widths, spans);
  }
}

}  // namespace

void render_table(const App& app, term::Buffer& frame, term::Rect area) {
  draw_box(frame, area);
  const TableLayout layout = table_layout(area);
  if (layout.footer.height == 0) return;  // too small for anything inside the box
  const SearchIndicator indicator{app.search_mode, app.search_query};
  const bool indicator_on_bar = render_tab_bar(app, indicator, frame, layout.tab_bar);
  std::uint64_t count = 0;
  const TabDef* tab = tab_def(app.tab);
  if (tab && tab->kind == TabKind::AfterHours) {
    const std::vector<AhRow> rows = ah_view(app);
    count = rows.size();
    render_rows(frame, layout, AFTER_HOURS_TABLE, rows, app.scroll);
  } else {
    const std::vector<const SymbolRow*> rows = app.row_refs();
    count = rows.size();
    render_rows(frame, layout, SYMBOL_TABLE, rows, app.scroll);
  }
  render_footer({app.scroll, count, app.search_mode,
                 indicator_on_bar ? SearchIndicator{} : indicator},
                frame, layout.footer);
}

}  // namespace tickvane::ui
