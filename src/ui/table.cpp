#include "ui/table.hpp"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/help.hpp"
#include "core/keys.hpp"
#include "core/tabs.hpp"
#include "ui/footer.hpp"
#include "ui/format.hpp"
#include "ui/help.hpp"
#include "ui/record_box.hpp"
#include "ui/styles.hpp"
#include "ui/tab_bar.hpp"
#include "ui/widgets.hpp"

namespace tickvane::ui {

namespace {

using core::AhRow;
using core::App;
using core::SymbolRow;
using core::TabDef;
using core::TabKind;
using core::ah_view;
using core::tab_def;
using term::colors::Cyan;
using term::colors::DarkGray;
using term::colors::White;
using term::colors::Yellow;

// A table's looks and its columns, left to right.
template <class Row, std::size_t N>
struct TableDef {
  term::Color header_color;
  std::array<Column<Row>, N> columns;
};

constexpr term::Style SYM_STYLE = fg(White, term::ATTR_BOLD);

CellText plain(std::string text) { return {std::move(text)}; }
CellText sym_cell(const std::string& sym) { return {sym, SYM_STYLE}; }

// A percentage (Chg%, Gap%) coloured by its sign; "-" in DarkGray when absent.
CellText change_cell(const std::optional<double>& value) {
  if (!value) return {"-", fg(DarkGray)};
  return {fmt_change(*value), fg(sign_color(*value))};
}

// A name (company, sector), or "-" in DarkGray when there is none.
CellText name_cell(const std::optional<std::string>& name) {
  if (!name) return {"-", fg(DarkGray)};
  return plain(*name);
}

// Ranks: the column of the lowest rank is left out first where the line is short.
constexpr TableDef SYMBOL_TABLE{
    White,
    std::to_array<Column<SymbolRow>>({
        {core::Field::Sym, " Sym   ", 7, Align::Left, Fit::Whole, 12,
         [](const SymbolRow& r) { return sym_cell(r.sym); }},
        {core::Field::Last, " Last   ", 8, Align::Right, Fit::Whole, 11,
         [](const SymbolRow& r) { return plain(fmt_price(r.last)); }},
        {core::Field::Chg, " Chg%   ", 8, Align::Right, Fit::Whole, 10,
         [](const SymbolRow& r) { return change_cell(r.chg); }},
        {core::Field::Vol, " Vol    ", 8, Align::Right, Fit::Whole, 9,
         [](const SymbolRow& r) { return plain(fmt_volume(r.vol)); }},
        {core::Field::RVol, " RVol  ", 7, Align::Right, Fit::Whole, 7,
         [](const SymbolRow& r) {
           if (!r.rvol) return CellText{"-", fg(DarkGray)};
           return CellText{fmt_ratio(*r.rvol), fg(*r.rvol >= 2.0 ? Cyan : White)};
         }},
        {core::Field::Gap, " Gap%   ", 8, Align::Right, Fit::Whole, 5,
         [](const SymbolRow& r) { return change_cell(r.gap); }},
        {core::Field::Hod, " HOD    ", 8, Align::Right, Fit::Whole, 6,
         [](const SymbolRow& r) { return plain(fmt_price(r.hod)); }},
        {core::Field::Hodc, " HOD#  ", 7, Align::Right, Fit::Whole, 4,
         [](const SymbolRow& r) {
           return CellText{std::to_string(r.hodc), fg(r.hodc != 0 ? Yellow : DarkGray)};
         }},
        {core::Field::Dvol, " $Vol   ", 8, Align::Right, Fit::Whole, 8,
         [](const SymbolRow& r) { return plain(fmt_dollars(r.dvol)); }},
        {core::Field::Vpm, " VPM   ", 7, Align::Right, Fit::Whole, 3,
         [](const SymbolRow& r) { return plain(fmt_volume(r.vpm)); }},
        {core::Field::Sector, " Sector", 13, Align::Left, Fit::Shorten, 2,
         [](const SymbolRow& r) { return name_cell(r.sector); }},
        {core::Field::Name, " Name", 12, Align::Left, Fit::Shorten, 1,
         [](const SymbolRow& r) { return name_cell(r.name); }},
    })};

constexpr TableDef AFTER_HOURS_TABLE{
    Cyan,
    std::to_array<Column<AhRow>>({
        {core::Field::Sym, " Sym   ", 7, Align::Left, Fit::Whole, 7,
         [](const AhRow& r) { return sym_cell(r.sym); }},
        {core::Field::Last, " Last   ", 8, Align::Right, Fit::Whole, 6,
         [](const AhRow& r) { return plain(fmt_price(r.last)); }},
        {core::Field::Chg, " Chg%   ", 8, Align::Right, Fit::Whole, 5,
         [](const AhRow& r) { return CellText{fmt_change(r.chg), fg(sign_color(r.chg))}; }},
        {core::Field::Prev, " Prev   ", 8, Align::Right, Fit::Whole, 2,
         [](const AhRow& r) { return CellText{fmt_price(r.prev), fg(DarkGray)}; }},
        {core::Field::Vol, " Vol    ", 8, Align::Right, Fit::Whole, 4,
         [](const AhRow& r) { return plain(fmt_volume(r.vol)); }},
        {core::Field::Dvol, " $Vol   ", 8, Align::Right, Fit::Whole, 3,
         [](const AhRow& r) { return plain(fmt_dollars(r.dvol)); }},
        {core::Field::Name, " Name", 12, Align::Left, Fit::Shorten, 1,
         [](const AhRow& r) { return name_cell(r.name); }},
    })};

static_assert(columns_well_formed(SYMBOL_TABLE.columns) &&
              columns_well_formed(AFTER_HOURS_TABLE.columns));

// The drawn columns are the core's, in its order: the order keys step through them.
template <class Row, std::size_t N, std::size_t M>
constexpr bool drawn_as(const std::array<Column<Row>, N>& columns, const std::array<core::Field, M>& fields) {
  if (N != M) return false;
  for (std::size_t i = 0; i < N; ++i)
    if (columns[i].key != fields[i]) return false;
  return true;
}
static_assert(drawn_as(SYMBOL_TABLE.columns, core::SYMBOL_COLUMNS) &&
              drawn_as(AFTER_HOURS_TABLE.columns, core::AFTER_HOURS_COLUMNS));

// The record a symbol row's line shows; after-hours rows are few, and made
// afresh, as are the rows of watched symbols the market has no record of.
std::optional<KeptLines::Record> record_key(const void* table, const App& app, const SymbolRow* row) {
  if (!app.symbol_map.holds(*row)) return std::nullopt;
  const std::size_t at = app.symbol_map.position_of(*row);
  return KeptLines::Record{table, at, app.symbol_map.changed_at(at)};
}
std::optional<KeptLines::Record> record_key(const void*, const App&, const AhRow&) {
  return std::nullopt;
}

template <class Row>
const Row& row_of(const Row& row) {
  return row;
}
template <class Row>
const Row& row_of(const Row* row) {
  return *row;
}

bool in_market(const App& app, const SymbolRow* row) { return app.symbol_map.holds(*row); }
bool in_market(const App&, const AhRow&) { return true; }

// The row of a watched symbol the market has no record of: its symbol, then "-".
template <class Row, std::size_t N>
RowCells<N> missing_cells(const std::array<Column<Row>, N>& columns, const Row& row) {
  RowCells<N> out;
  for (std::size_t i = 0; i < N; ++i)
    out[i] = columns[i].key == core::Field::Sym ? columns[i].cell(row) : CellText{"-", fg(DarkGray)};
  return out;
}

// This frame's table: the cells of the rows in the window, top to bottom,
// the records they show where lines are kept, and the columns they are drawn in.
template <std::size_t N>
struct TableFrame {
  std::vector<RowCells<N>> rows;
  std::vector<std::optional<KeptLines::Record>> records;
  ShownColumns columns;
};

// `rows` are records, or pointers to them; the window's rows are the only ones
// formatted (or, with `kept`, taken as formatted before), and the columns are
// chosen for them.
template <class Row, std::size_t N, class Item>
TableFrame<N> plan_table(const TableDef<Row, N>& table, const std::vector<Item>& rows,
                         RowWindow window, term::Rect line, const App& app, KeptLines* kept) {
  TableFrame<N> out;
  out.rows.resize(window.end - window.start);
  out.records.resize(out.rows.size());
  for (std::size_t place = 0; place < out.rows.size(); ++place) {
    const Item& item = rows[window.start + place];
    const auto record = kept ? record_key(&table, app, item) : std::nullopt;
    out.records[place] = record;
    if (record && kept->restore_cells(place, *record, out.rows[place])) continue;
    out.rows[place] = in_market(app, item) ? cells_of(table.columns, row_of<Row>(item))
                                           : missing_cells(table.columns, row_of<Row>(item));
    if (record) kept->keep_cells(place, *record, out.rows[place]);
  }
  out.columns = choose_columns<Row, N>(table.columns, out.rows, line.x, line.width);
  return out;
}

// Calls f(table, rows) with the current tab's table and rows (`symbol_rows`
// when the caller has read them already).
template <class F>
void with_current_table(const App& app, F&& f,
                        const std::vector<const SymbolRow*>* symbol_rows = nullptr) {
  const TabDef* tab = tab_def(app.tab);
  if (tab && tab->kind == TabKind::AfterHours)
    f(AFTER_HOURS_TABLE, ah_view(app));
  else if (symbol_rows)
    f(SYMBOL_TABLE, *symbol_rows);
  else
    f(SYMBOL_TABLE, app.row_refs());
}

// One data row on `line`: the stripe of its place (`index` from the top of the
// window), then each shown column's cell.
template <std::size_t N, class Row>
void draw_table_row(term::Buffer& frame, term::Rect line, std::size_t index,
                    const RowCells<N>& cells, const ShownColumns& columns,
                    const std::array<Column<Row>, N>& defs, std::string& scratch) {
  const bool odd = index % 2 == 1;
  frame.set_style(line, {std::nullopt, odd ? term::colors::Stripe : term::colors::Default});
  for (const ColumnSpan& span : columns.shown()) {
    const CellText& cell = cells[span.index];
    place_cell(scratch, cell.text, defs[span.index].align, span.width);
    LineWriter(frame, {span.x, line.y, span.width, 1}).put(scratch, cell.style);
  }
}

// The header of the column that orders the tab: its word, then the direction
// in the cell after it (" Vol    " is " Vol▼   ").
std::string marked_header(std::string_view header, bool descending) {
  const std::size_t word_end = header.find(' ', header.find_first_not_of(' '));
  std::string out(header.substr(0, word_end));
  out += descending ? "▼" : "▲";
  if (word_end != std::string_view::npos && word_end + 1 < header.size())
    out += header.substr(word_end + 1);
  return out;
}

// The header row, the column that orders the tab (if one is shown) reversed
// and with its direction, then the data rows; with `kept`, a line drawn as in
// the frame before is copied from it. Stale rows (the feed is down) keep their
// stripes and draw their texts in DarkGray.
template <class Row, std::size_t N>
void render_rows(term::Buffer& frame, const TableLayout& layout, const TableDef<Row, N>& table,
                 const TableFrame<N>& plan, KeptLines* kept, const std::optional<core::Order>& order,
                 bool stale) {
  frame.set_style(layout.header, fg(table.header_color, term::ATTR_BOLD | term::ATTR_UNDERLINED));
  for (const ColumnSpan& span : plan.columns.shown()) {
    const term::Rect cells{span.x, layout.header.y, span.width, 1};
    const std::string_view header = table.columns[span.index].header;
    if (!order || order->field != span.key) {
      LineWriter(frame, cells).put(header);
      continue;
    }
    LineWriter(frame, cells).put(marked_header(header, order->descending));
    frame.set_style(cells, {std::nullopt, std::nullopt, term::ATTR_REVERSED});
  }
  std::string scratch;
  term::Rect line{layout.rows.x, layout.rows.y, layout.rows.width, 1};
  for (std::size_t i = 0; i < plan.rows.size(); ++i, ++line.y) {
    std::optional<KeptLines::Drawn> drawn;
    if (plan.records[i]) drawn = KeptLines::Drawn{*plan.records[i], line, plan.columns, stale};
    if (drawn && kept->restore_line(i, *drawn, frame)) continue;
    draw_table_row(frame, line, i, plan.rows[i], plan.columns, table.columns, scratch);
    if (stale) frame.set_style(line, fg(DarkGray));
    if (drawn) kept->keep_line(i, *drawn, frame);
  }
}

}  // namespace

void render_table(const App& app, term::Buffer& frame, const TableLayout& layout, KeptLines* kept,
                  const std::vector<const SymbolRow*>* rows) {
  draw_box(frame, layout.box);
  if (layout.footer.height == 0) return;  // too small for anything inside the box
  const SearchIndicator indicator = search_indicator(app);
  const bool indicator_on_bar = render_tab_bar(app, indicator, frame, layout.tab_bar);
  FooterInfo footer{app.scroll, 0, core::mode_of(app),
                    indicator_on_bar ? SearchIndicator{} : indicator, app.paused, app.copied};
  if (app.help_open) {
    footer.scroll = app.help_scroll;
    footer.count = render_help(app.help_scroll, frame, layout);
  } else {
    const std::optional<core::Order> order = core::shown_order(app.orders, app.tab);
    with_current_table(app, [&](const auto& table, const auto& rows) {
      footer.count = rows.size();
      const RowWindow window = row_window(app.scroll, footer.count, layout.rows.height);
      render_rows(frame, layout, table, plan_table(table, rows, window, layout.header, app, kept),
                  kept, order, !app.connected);
    }, rows);
    // Over the table, a symbol's box: the footer tells its lines.
    if (!app.record.empty()) {
      footer.scroll = app.record_scroll;
      footer.count = render_record(app, frame, layout);
    }
  }
  render_footer(footer, frame, layout.footer);
}

ShownColumns table_columns(const App& app, const TableLayout& layout) {
  ShownColumns out;
  if (layout.footer.height == 0) return out;
  with_current_table(app, [&](const auto& table, const auto& rows) {
    const RowWindow window = row_window(app.scroll, rows.size(), layout.rows.height);
    out = plan_table(table, rows, window, layout.header, app, nullptr).columns;
  });
  return out;
}

TableWindow table_window(const App& app, const TableLayout& layout,
                         std::optional<std::vector<const SymbolRow*>>& rows) {
  TableWindow out;
  const TabDef* tab = tab_def(app.tab);
  if (layout.footer.height == 0 || app.help_open) return out;
  // The box shows a record and the symbol's place in every tab: any change of the market.
  if (!app.record.empty()) out.market = app.symbol_map.version();
  if (!tab || tab->kind == TabKind::AfterHours) return out;
  rows = app.row_refs();
  out.count = rows->size();
  const RowWindow window = row_window(app.scroll, out.count, layout.rows.height);
  // A watched symbol without a record shows what the watch list (in the App's view) says.
  for (std::size_t i = window.start; i < window.end; ++i)
    out.records.push_back(record_key(nullptr, app, (*rows)[i]).value_or(KeptLines::Record{}));
  return out;
}

}  // namespace tickvane::ui
