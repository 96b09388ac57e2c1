#include "ui/table.hpp"

#include <algorithm>
#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/order.hpp"
#include "core/keys.hpp"
#include "core/tabs.hpp"
#include "ui/footer.hpp"
#include "ui/format.hpp"
#include "ui/help.hpp"
#include "ui/record_box.hpp"
#include "ui/status.hpp"
#include "ui/tab_bar.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace tickvane::ui {

namespace {

using core::AhRow;
using core::App;
using core::FeedClock;
using core::SymbolRow;
using core::TabDef;
using core::TabKind;
using core::tab_def;

// A table's looks and its columns, left to right.
template <class Row, std::size_t N>
struct TableDef {
  Role header;
  std::array<Column<Row>, N> columns;
};

CellText plain(std::string text) { return {std::move(text)}; }
CellText sym_cell(const std::string& sym) { return {sym, look(Role::Symbol)}; }

// A percentage (Chg%, Gap%) coloured by its sign; a muted "-" when absent.
CellText change_cell(const std::optional<double>& value) {
  if (!value) return {"-", look(Role::Muted)};
  return {fmt_change(*value), look(sign_role(*value))};
}

// A name (company, sector), or a muted "-" when there is none.
CellText name_cell(const std::optional<std::string>& name) {
  if (!name) return {"-", look(Role::Muted)};
  return plain(*name);
}

// How long ago the record's latest new high was, as the client saw it ("-": none seen).
CellText ago_cell(const RowSide& side) {
  if (side.ago.empty()) return {"-", look(Role::Muted)};
  return {side.ago, look(Role::Breaks)};
}

// Ranks: the column of the lowest rank is left out first where the line is short.
constexpr TableDef SYMBOL_TABLE{
    Role::Header,
    std::to_array<Column<SymbolRow>>({
        {core::Field::Sym, " Sym   ", 7, Align::Left, Fit::Whole, 24,
         [](const SymbolRow& r) { return sym_cell(r.sym); }},
        {core::Field::Last, " Last   ", 8, Align::Right, Fit::Whole, 22,
         [](const SymbolRow& r) { return plain(fmt_price(r.last)); }},
        {core::Field::Chg, " Chg%   ", 8, Align::Right, Fit::Whole, 20,
         [](const SymbolRow& r) { return change_cell(r.chg); }},
        {core::Field::Vol, " Vol    ", 8, Align::Right, Fit::Whole, 18,
         [](const SymbolRow& r) { return plain(fmt_volume(r.vol)); }},
        {core::Field::RVol, " RVol  ", 7, Align::Right, Fit::Whole, 14,
         [](const SymbolRow& r) {
           if (!r.rvol) return CellText{"-", look(Role::Muted)};
           return CellText{fmt_ratio(*r.rvol), look(*r.rvol >= 2.0 ? Role::Surge : Role::Neutral)};
         }},
        {core::Field::Gap, " Gap%   ", 8, Align::Right, Fit::Whole, 10,
         [](const SymbolRow& r) { return change_cell(r.gap); }},
        {core::Field::Hod, " HOD    ", 8, Align::Right, Fit::Whole, 12,
         [](const SymbolRow& r) { return plain(fmt_price(r.hod)); }},
        {core::Field::Hodc, " HOD#  ", 7, Align::Right, Fit::Whole, 8,
         [](const SymbolRow& r) {
           return CellText{std::to_string(r.hodc), look(r.hodc != 0 ? Role::Breaks : Role::Muted)};
         }},
        {core::Field::HodAt, " HOD@ ", 6, Align::Right, Fit::Whole, 1, nullptr, core::Field::Hodc, 7,
         ago_cell},
        {core::Field::Dvol, " $Vol   ", 8, Align::Right, Fit::Whole, 16,
         [](const SymbolRow& r) { return plain(fmt_dollars(r.dvol)); }},
        {core::Field::Vpm, " VPM   ", 7, Align::Right, Fit::Whole, 6,
         [](const SymbolRow& r) { return plain(fmt_volume(r.vpm)); }},
        {core::Field::Sector, " Sector", 13, Align::Left, Fit::Shorten, 4,
         [](const SymbolRow& r) { return name_cell(r.sector); }},
        {core::Field::Name, " Name", 12, Align::Left, Fit::Shorten, 2,
         [](const SymbolRow& r) { return name_cell(r.name); }},
    })};

constexpr TableDef AFTER_HOURS_TABLE{
    Role::AhHeader,
    std::to_array<Column<AhRow>>({
        {core::Field::Sym, " Sym   ", 7, Align::Left, Fit::Whole, 7,
         [](const AhRow& r) { return sym_cell(r.sym); }},
        {core::Field::Last, " Last   ", 8, Align::Right, Fit::Whole, 6,
         [](const AhRow& r) { return plain(fmt_price(r.last)); }},
        {core::Field::Chg, " Chg%   ", 8, Align::Right, Fit::Whole, 5,
         [](const AhRow& r) { return CellText{fmt_change(r.chg), look(sign_role(r.chg))}; }},
        {core::Field::Prev, " Prev   ", 8, Align::Right, Fit::Whole, 2,
         [](const AhRow& r) { return CellText{fmt_price(r.prev), look(Role::Muted)}; }},
        {core::Field::Vol, " Vol    ", 8, Align::Right, Fit::Whole, 4,
         [](const AhRow& r) { return plain(fmt_volume(r.vol)); }},
        {core::Field::Dvol, " $Vol   ", 8, Align::Right, Fit::Whole, 3,
         [](const AhRow& r) { return plain(fmt_dollars(r.dvol)); }},
        {core::Field::Name, " Name", 12, Align::Left, Fit::Shorten, 1,
         [](const AhRow& r) { return name_cell(r.name); }},
    })};

static_assert(columns_well_formed(SYMBOL_TABLE.columns) &&
              columns_well_formed(AFTER_HOURS_TABLE.columns));

// What each column means and how a tab ordered by it is told, in the order
// the help lists them. A field may be ordered by without a column of its own.
struct ColumnWords {
  core::Field key;
  std::string_view meaning;  // empty: no column shows the field
  std::string_view ordered_by;
};
constexpr std::array COLUMN_WORDS = {
    ColumnWords{core::Field::Sym, "the symbol (click it to copy it)", "symbol"},
    ColumnWords{core::Field::Last,
                "last price (for a second after it moves: reversed in the up colour, or the down one)",
                "last price"},
    ColumnWords{core::Field::Chg, "change since the previous close, in percent", "change"},
    ColumnWords{core::Field::Vol, "volume traded today", "volume"},
    ColumnWords{core::Field::RVol, "relative volume: today's volume against the usual (2x and more in cyan)",
                "relative volume"},
    ColumnWords{core::Field::Gap, "opening gap against the previous close, in percent", "gap"},
    ColumnWords{core::Field::Hod, "high of day", "high of day"},
    ColumnWords{core::Field::Hodc,
                "high-of-day breaks: how often it made a new high today (reversed for a new one)",
                "high-of-day breaks"},
    ColumnWords{core::Field::HodAt,
                "time since its latest new high seen here (wide screens, and where HOD# orders)", ""},
    ColumnWords{core::Field::Dvol, "dollar volume: price times volume", "dollar volume"},
    ColumnWords{core::Field::Vpm, "volume per minute", "volume per minute"},
    ColumnWords{core::Field::Prev, "previous close (after-hours tab)", "previous close"},
    ColumnWords{core::Field::Sector, "the company's sector, where there is room", "sector"},
    ColumnWords{core::Field::Name, "the company's name, where there is room (shortened with …)", "name"},
    ColumnWords{core::Field::Tc, "", "number of trades (no column shows it)"},
};

constexpr const ColumnWords* words_of(core::Field key) {
  for (const ColumnWords& w : COLUMN_WORDS)
    if (w.key == key) return &w;
  return nullptr;
}

template <class Row, std::size_t N>
constexpr const Column<Row>* column_of(const std::array<Column<Row>, N>& columns, core::Field key) {
  for (const Column<Row>& c : columns)
    if (c.key == key) return &c;
  return nullptr;
}

// Every column is told in the help, and every field told as a column has one.
template <class Row, std::size_t N>
constexpr bool all_told(const std::array<Column<Row>, N>& columns) {
  for (const Column<Row>& c : columns)
    if (!words_of(c.key) || words_of(c.key)->meaning.empty()) return false;
  return true;
}
constexpr bool columns_told() {
  for (const ColumnWords& w : COLUMN_WORDS)
    if (!w.meaning.empty() && !column_of(SYMBOL_TABLE.columns, w.key) &&
        !column_of(AFTER_HOURS_TABLE.columns, w.key))
      return false;
  return all_told(SYMBOL_TABLE.columns) && all_told(AFTER_HOURS_TABLE.columns);
}
static_assert(columns_told(), "the help tells every column of both tables, and only those");

// A header's word without the spaces around it (" Vol    " is "Vol").
constexpr std::string_view header_word(std::string_view header) {
  const std::size_t first = header.find_first_not_of(' ');
  return header.substr(first, header.find(' ', first) - first);
}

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

// This frame's rows of one table, with the model and lines of the frame before.
template <class Row>
struct RowsDrawn {
  const std::vector<Row>& rows;
  const std::vector<Row>* before;  // the same table's rows in the model drawn last, if any
  std::vector<KeptRows::Line>* kept;

  const std::vector<RowSide>* sides;  // beside symbol rows; null: none of them
  const std::vector<RowSide>* before_sides;

  // Whether line `place` shows what it showed in the frame before.
  bool same(std::size_t place) const {
    return before && place < before->size() && place < kept->size() &&
           (*before)[place] == rows[place] && side(sides, place) == side(before_sides, place);
  }
  const RowSide& side(std::size_t place) const { return side(sides, place); }
  static const RowSide& side(const std::vector<RowSide>* of, std::size_t place) {
    static const RowSide NONE;
    return of ? (*of)[place] : NONE;
  }
};

// The row of a watched symbol the market has no record of: its symbol, then "-".
template <class Row, std::size_t N>
RowCells<N> missing_cells(const std::array<Column<Row>, N>& columns, const Row& row) {
  RowCells<N> out;
  for (std::size_t i = 0; i < N; ++i) {
    out[i] = columns[i].key == core::Field::Sym ? columns[i].cell(row) : CellText{"-", look(Role::Muted)};
    out[i].cells = term::display_width(out[i].text);
  }
  return out;
}

// The cells of the window's rows, top to bottom, and the columns they are drawn in.
template <std::size_t N>
struct TableFrame {
  std::vector<RowCells<N>> rows;
  ShownColumns columns;
};

// Only the window's rows are formatted (or taken as formatted before), and
// the columns are chosen for them.
template <class Row, std::size_t N>
TableFrame<N> plan_table(const TableDef<Row, N>& table, const RowsDrawn<Row>& in, term::Rect line,
                         std::optional<core::Field> order) {
  TableFrame<N> out;
  out.rows.resize(in.rows.size());
  for (std::size_t place = 0; place < in.rows.size(); ++place) {
    if (in.same(place)) {
      const std::vector<CellText>& texts = (*in.kept)[place].texts;
      std::copy(texts.begin(), texts.end(), out.rows[place].begin());
    } else {
      const RowSide& side = in.side(place);
      out.rows[place] = side.in_market ? cells_of(table.columns, in.rows[place], side)
                                       : missing_cells(table.columns, in.rows[place]);
    }
  }
  out.columns = choose_columns<Row, N>(table.columns, out.rows, line.x, line.width, order);
  return out;
}

// Copies the line kept for `place` into `frame` when it was drawn there as it
// would be now; false (and nothing copied) otherwise.
template <class Row>
bool restore_line(const RowsDrawn<Row>& in, std::size_t place, term::Rect line,
                  const ShownColumns& columns, bool stale, term::Buffer& frame) {
  if (!in.same(place)) return false;
  const KeptRows::Line& k = (*in.kept)[place];
  if (k.line != line || k.columns != columns || k.stale != stale) return false;
  std::copy(k.cells.begin(), k.cells.end(), &frame.at(line.x, line.y));  // side by side
  return true;
}

template <std::size_t N>
void keep_line(KeptRows::Line& k, const RowCells<N>& texts, term::Rect line,
               const ShownColumns& columns, bool stale, const term::Buffer& frame) {
  k.texts.assign(texts.begin(), texts.end());
  k.line = line;
  k.columns = columns;
  k.stale = stale;
  const term::Cell* first = &frame.at(line.x, line.y);
  k.cells.assign(first, first + line.width);
}

// The look laid over a whole cell of a column for what moved: a flash of the
// direction, if any.
std::optional<term::Style> flash_of(core::Field key, const core::ShownMarks& marks) {
  if (key == core::Field::Last && marks.last)
    return look(*marks.last == core::Move::up ? Role::FlashUp : Role::FlashDown);
  if (key == core::Field::Hodc && marks.high) return look(Role::FlashUp);
  return std::nullopt;
}

// One data row on `line`: the stripe of its place (`index` from the top of the
// window), then each shown column's cell, marked for what moved.
template <std::size_t N, class Row>
void draw_table_row(term::Buffer& frame, term::Rect line, std::size_t index,
                    const RowCells<N>& cells, const ShownColumns& columns,
                    const std::array<Column<Row>, N>& defs, const core::ShownMarks& marks,
                    std::string& scratch) {
  const bool odd = index % 2 == 1;
  frame.set_style(line, odd ? look(Role::Stripe) : term::Style{std::nullopt, term::colors::Default});
  for (const ColumnSpan& span : columns.shown()) {
    const CellText& cell = cells[span.index];
    place_cell(scratch, cell, defs[span.index].align, span.width);
    const term::Rect at{span.x, line.y, span.width, 1};
    LineWriter(frame, at).put(scratch, cell.style);
    if (const auto flash = flash_of(span.key, marks)) frame.set_style(at, *flash);
    // New to the view: the symbol itself marked, in its place, so that no column moves.
    if (span.key == core::Field::Sym && marks.fresh) {
      const auto width = static_cast<std::uint16_t>(std::min<std::size_t>(cell.cells, span.width - 1u));
      frame.set_style({static_cast<std::uint16_t>(span.x + 1), line.y, width, 1}, look(Role::Fresh));
    }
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
// and with its direction, then the data rows. Stale rows (the feed is down)
// keep their stripes and draw their texts in the stale look. Returns the columns drawn.
template <class Row, std::size_t N>
ShownColumns render_rows(term::Buffer& frame, const TableLayout& layout,
                         const TableDef<Row, N>& table, const RowsDrawn<Row>& in,
                         const std::optional<core::Order>& order, bool stale) {
  const TableFrame<N> plan =
      plan_table(table, in, layout.header, order ? std::optional(order->field) : std::nullopt);
  frame.set_style(layout.header, look(table.header));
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
    if (restore_line(in, i, line, plan.columns, stale, frame)) continue;
    draw_table_row(frame, line, i, plan.rows[i], plan.columns, table.columns, in.side(i).marks,
                   scratch);
    if (stale) frame.set_style(line, look(Role::Stale));
    if (in.kept) {
      if (in.kept->size() <= i) in.kept->resize(i + 1);
      keep_line((*in.kept)[i], plan.rows[i], line, plan.columns, stale, frame);
    }
  }
  if (in.kept) in.kept->resize(plan.rows.size());
  return plan.columns;
}

// Copies of the rows in the window of a tab of `count` rows.
template <class Row>
std::vector<Row> window_of(const std::vector<const Row*>& rows, std::uint64_t scroll,
                           std::size_t lines) {
  const RowWindow window = row_window(scroll, rows.size(), lines);
  std::vector<Row> out;
  out.reserve(window.end - window.start);
  for (std::uint64_t i = window.start; i < window.end; ++i) out.push_back(*rows[i]);
  return out;
}

// What the record in the market at `position` shows beside its values at `now`,
// and when that changes with the clock alone.
RowSide side_of(const core::SymbolMap& map, std::size_t position, FeedClock::time_point now,
                TableDates& dates) {
  const core::RecordMarks& marks = map.marks(position);
  RowSide side{true, core::shown_marks(marks, now), {}};
  dates.marks_end = core::earlier(dates.marks_end, core::marks_change(marks, now));
  if (const auto broke = marks.hod_broke()) {
    side.ago = fmt_ago(now - *broke);
    dates.ago_moves = core::earlier(dates.ago_moves, now + fmt_ago_holds(now - *broke));
  }
  return side;
}

// Why a table tab has no row, in words that say what would fill it.
std::string empty_reason(const App& app, const TabDef* tab) {
  if (!app.search_query.empty()) return "no symbol matches '" + app.search_query + "'";
  const bool after_hours = tab && tab->kind == TabKind::AfterHours;
  const bool nothing_yet = after_hours ? app.ah_rows.size() == 0 : app.symbol_map.empty();
  if (!app.connected() && nothing_yet)
    return "waiting for the feed: " + feed_reason(app.connection).text();
  if (after_hours) return "no after-hours list from the feed yet";
  if (nothing_yet) return "no symbols from the feed yet";
  return "no symbol fits this tab now";
}

// The reason on the first data line, shortened to fit.
void render_empty_reason(const std::string& reason, term::Buffer& frame, const TableLayout& layout) {
  if (layout.rows.height == 0 || layout.rows.width < 2) return;
  LineWriter(frame, layout.rows).put(" ").put(term::shortened(reason, layout.rows.width - 1u),
                                              look(Role::Muted));
}

}  // namespace

TableModel table_model(const App& app, const TableLayout& layout, FeedClock::time_point now,
                       TableDates* dates) {
  TableDates unused;
  TableDates& d = dates ? *dates : unused;
  TableModel m;
  m.tab = app.tab;
  m.search_mode = app.search_mode;
  m.search_query = app.search_query;
  m.scroll = app.scroll;
  m.order = core::shown_order(app.orders, app.tab);
  m.stale = !app.connected();
  m.mode = core::mode_of(app);
  m.paused = app.paused;
  m.alert = app.alert;
  m.copied = app.copied;
  m.watching = !app.watch.empty();
  const TabDef* tab = tab_def(app.tab);
  if (app.help_open) {
    m.body = TableModel::Body::Help;
    m.scroll = app.help_scroll;
    m.count = help_rows(layout.rows.width);
  } else if (tab && tab->kind == TabKind::AfterHours) {
    m.body = TableModel::Body::AfterHours;
    const std::vector<const AhRow*> rows = core::ah_refs(app);
    m.count = rows.size();
    m.after_hours = window_of(rows, app.scroll, layout.rows.height);
  } else {
    const std::vector<const SymbolRow*> rows = app.row_refs();
    m.count = rows.size();
    m.symbols = window_of(rows, app.scroll, layout.rows.height);
    const RowWindow window = row_window(app.scroll, rows.size(), layout.rows.height);
    for (std::uint64_t i = window.start; i < window.end; ++i) {
      const SymbolRow& row = *rows[i];
      if (app.symbol_map.holds(row))
        m.sides.push_back(side_of(app.symbol_map, app.symbol_map.position_of(row), now, d));
      else
        m.sides.push_back(RowSide{false, {}, {}});
    }
  }
  if (m.body != TableModel::Body::Help && m.count == 0) m.empty_reason = empty_reason(app, tab);
  if (!app.help_open && !app.record.empty()) {
    m.record = app.record;
    m.record_shown = record_shown(app, app.record);
    m.record_scroll = app.record_scroll;
  }
  return m;
}

TableHits render_table(const TableModel& m, term::Buffer& frame, const TableLayout& layout,
                       const TableModel* before, KeptRows* kept) {
  TableHits hits;
  draw_box(frame, layout.box);
  if (layout.footer.height == 0) return hits;  // too small for anything inside the box
  const SearchIndicator indicator = search_indicator(m.search_mode, m.search_query);
  hits.bar = tab_bar_layout(layout.tab_bar, m.tab, indicator, m.watching);
  render_tab_bar(hits.bar, m.tab, indicator, frame, layout.tab_bar);
  FooterInfo footer{m.scroll, m.count, m.mode,
                    hits.bar.indicator ? SearchIndicator{} : indicator, m.paused, m.alert,
                    m.copied, m.watching};
  switch (m.body) {
    case TableModel::Body::Help:
      render_help(m.scroll, frame, layout);
      break;
    case TableModel::Body::AfterHours: {
      const RowsDrawn<AhRow> in{m.after_hours, before && kept ? &before->after_hours : nullptr,
                                kept ? &kept->after_hours : nullptr, nullptr, nullptr};
      hits.columns = render_rows(frame, layout, AFTER_HOURS_TABLE, in, m.order, m.stale);
      break;
    }
    case TableModel::Body::Symbols: {
      const RowsDrawn<SymbolRow> in{m.symbols, before && kept ? &before->symbols : nullptr,
                                    kept ? &kept->symbols : nullptr, &m.sides,
                                    before ? &before->sides : nullptr};
      hits.columns = render_rows(frame, layout, SYMBOL_TABLE, in, m.order, m.stale);
      break;
    }
  }
  if (!m.empty_reason.empty()) render_empty_reason(m.empty_reason, frame, layout);
  // Over the table, a symbol's box: the footer tells its lines.
  if (!m.record.empty()) {
    footer.scroll = m.record_scroll;
    const RecordDrawn box = render_record(m.record, m.record_shown, m.record_scroll, frame, layout);
    footer.count = box.lines;
    hits.record_box = box.box;
  }
  render_footer(footer, frame, layout.footer);
  return hits;
}

std::vector<ColumnHelp> column_help() {
  std::vector<ColumnHelp> out;
  for (const ColumnWords& w : COLUMN_WORDS) {
    if (w.meaning.empty()) continue;
    const auto* shown = column_of(SYMBOL_TABLE.columns, w.key);
    const std::string_view header =
        shown ? shown->header : column_of(AFTER_HOURS_TABLE.columns, w.key)->header;
    out.push_back({header_word(header), w.meaning});
  }
  return out;
}

std::string_view ordered_by(core::Field key) {
  const ColumnWords* words = words_of(key);
  return words ? words->ordered_by : std::string_view();
}

}  // namespace tickvane::ui
