// The tables at every size: values whole or left out, names shortened with
// "…", columns left out in their fixed order, the selected tab always shown.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/tabs.hpp"
#include "screen_util.hpp"
#include "ui/format.hpp"
#include "ui/frame.hpp"
#include "ui/layout.hpp"
#include "ui/tab_bar.hpp"
#include "ui/table.hpp"

namespace tickvane::ui {
namespace {

using core::AH_TAB;
using core::AhRow;
using core::App;
using core::SymbolRow;
using core::make_shared_app;
using testing::inside;
using testing::put;

SymbolRow record(std::string sym, double last, std::int64_t vol, double dvol) {
  SymbolRow r;
  r.sym = std::move(sym);
  r.last = last;
  r.chg = 3.14;
  r.vol = vol;
  r.rvol = 2.5;
  r.gap = -1.25;
  r.hod = last * 1.01;
  r.hodc = 4;
  r.dvol = dvol;
  r.vpm = vol / 30;
  r.name = "Apex Semiconductor Holdings";
  r.sector = "Technology";
  return r;
}

// Long tickers, a price of six digits before the point, billions of dollars,
// millions of volume, names with and without accents, missing values.
std::vector<SymbolRow> long_market() {
  std::vector<SymbolRow> rows;
  SymbolRow big = record("HSMER.U", 712345.67, 81'000'000, 58'300'000'000);
  big.hod = 719469.12;
  big.name = "Harbor Semiconductor Merger Units";
  rows.push_back(big);
  rows.push_back(record("SIYHK.A", 3.94, 78'000'000, 122'300'000));
  SymbolRow ws = record("ABCD.WS", 0.5, 2'600'000 * 30, 1'900'000'000);
  ws.name = "Ålesund Communication Services Interactive plc";
  ws.sector = "Communication Services";
  ws.hodc = 1234567;
  rows.push_back(ws);
  SymbolRow sparse = record("Q", 12.5, 60'000'000, 999.4);
  sparse.chg.reset();
  sparse.rvol.reset();
  sparse.gap.reset();
  sparse.name.reset();
  sparse.sector.reset();
  sparse.hodc = 0;
  rows.push_back(sparse);
  for (int i = 0; i < 40; ++i)
    rows.push_back(record("S" + std::to_string(i), 10 + i, 50'000'000 - i, 5'000'000.0 * i));
  return rows;
}

std::vector<AhRow> long_after_hours() {
  return {AhRow{"HSMER.U", std::string("Harbor Semiconductor Merger Units"), 712345.67, 700000.5,
                1.8, 2'500'000, 58'300'000'000},
          AhRow{"AHX", std::nullopt, 4.2, 3.5, -20, 15'400, 1'250'000}};
}

// What each column's cell reads for a record, whole.
template <class Row>
std::map<std::string, std::function<std::string(const Row&)>> whole_texts();

std::string or_dash(const std::optional<std::string>& s) { return s ? *s : "-"; }
std::string change_or_dash(const std::optional<double>& v) { return v ? fmt_change(*v) : "-"; }

template <>
std::map<std::string, std::function<std::string(const SymbolRow&)>> whole_texts() {
  return {{"Sym", [](const SymbolRow& r) { return r.sym; }},
          {"Last", [](const SymbolRow& r) { return fmt_price(r.last); }},
          {"Chg%", [](const SymbolRow& r) { return change_or_dash(r.chg); }},
          {"Vol", [](const SymbolRow& r) { return fmt_volume(r.vol); }},
          {"RVol", [](const SymbolRow& r) { return r.rvol ? fmt_ratio(*r.rvol) : "-"; }},
          {"Gap%", [](const SymbolRow& r) { return change_or_dash(r.gap); }},
          {"HOD", [](const SymbolRow& r) { return fmt_price(r.hod); }},
          {"HOD#", [](const SymbolRow& r) { return std::to_string(r.hodc); }},
          // No new high of these records was seen: each was stored once.
          {"HOD@", [](const SymbolRow&) { return std::string("-"); }},
          {"$Vol", [](const SymbolRow& r) { return fmt_dollars(r.dvol); }},
          {"VPM", [](const SymbolRow& r) { return fmt_volume(r.vpm); }},
          {"Sector", [](const SymbolRow& r) { return or_dash(r.sector); }},
          {"Name", [](const SymbolRow& r) { return or_dash(r.name); }}};
}

template <>
std::map<std::string, std::function<std::string(const AhRow&)>> whole_texts() {
  return {{"Sym", [](const AhRow& r) { return r.sym; }},
          {"Last", [](const AhRow& r) { return fmt_price(r.last); }},
          {"Chg%", [](const AhRow& r) { return fmt_change(r.chg); }},
          {"Prev", [](const AhRow& r) { return fmt_price(r.prev); }},
          {"Vol", [](const AhRow& r) { return fmt_volume(r.vol); }},
          {"$Vol", [](const AhRow& r) { return fmt_dollars(r.dvol); }},
          {"Name", [](const AhRow& r) { return or_dash(r.name); }}};
}

// The columns kept longest first: what a narrower line leaves out comes last.
const std::vector<std::string> SYMBOL_KEEP = {"Sym", "Last", "Chg%",   "Vol",  "$Vol",
                                              "RVol", "HOD", "Gap%",  "HOD#", "VPM",
                                              "Sector", "Name", "HOD@"};
const std::vector<std::string> AFTER_HOURS_KEEP = {"Sym", "Last", "Chg%", "Vol",
                                                   "$Vol", "Prev", "Name"};
const std::vector<std::string> SYMBOL_ORDER = {"Sym", "Last", "Chg%", "Vol", "RVol", "Gap%",
                                               "HOD", "HOD#", "HOD@", "$Vol", "VPM", "Sector",
                                               "Name"};
const std::vector<std::string> AFTER_HOURS_ORDER = {"Sym", "Last", "Chg%", "Prev",
                                                    "Vol", "$Vol", "Name"};

// The characters of line y, one entry per cell ("" for a cell a wide character covers).
std::vector<std::string> cells(const term::Buffer& buf, std::uint16_t y) {
  std::vector<std::string> out;
  for (std::uint16_t x = 0; x < buf.area().width; ++x) {
    const term::Cell& c = buf.at(x, y);
    out.push_back(c.width > 0 ? std::string(c.symbol()) : "");
  }
  return out;
}

std::string join(const std::vector<std::string>& line, std::size_t from, std::size_t to) {
  std::string s;
  for (std::size_t x = from; x < std::min(to, line.size()); ++x) s += line[x];
  const auto first = s.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

struct HeaderColumn {
  std::string name;
  std::size_t x;  // where the header word starts
};

std::vector<HeaderColumn> header_columns(const std::vector<std::string>& line) {
  std::vector<HeaderColumn> out;
  for (std::size_t x = 1; x + 1 < line.size(); ++x) {
    if (line[x] != " " && line[x - 1] == " ") {
      std::size_t end = x;
      // The ordering column's direction mark follows its word.
      while (end < line.size() && line[end] != " " && line[end] != "│" && line[end] != "▼" &&
             line[end] != "▲")
        ++end;
      out.push_back({join(line, x, end), x});
    }
  }
  return out;
}

bool ends_with_ellipsis(const std::string& s) { return s.ends_with("…"); }

// A name cell: the whole name, or its front (cut where it may be) then "…".
bool name_fits(const std::string& shown, const std::string& whole) {
  if (shown == whole) return true;
  if (!ends_with_ellipsis(shown)) return false;
  std::string front = shown.substr(0, shown.size() - std::string("…").size());
  while (!front.empty() && front.back() == ' ') front.pop_back();
  return whole.starts_with(front);
}

// Checks every data row of a table drawn on lines [header+1, footer): each
// cell, read between the starts of its header and the next, is the record's
// whole value for that column, or a name ending in "…"; every blank-separated
// token is one of those values or a word of a name. Returns the rows seen.
template <class Row>
std::size_t check_rows(const term::Buffer& buf, std::uint16_t header, std::uint16_t footer,
                       const std::vector<Row>& records, const std::vector<std::string>& keep,
                       const std::vector<std::string>& order, const std::string& where) {
  const auto texts = whole_texts<Row>();
  const std::vector<std::string> header_line = cells(buf, header);
  const std::vector<HeaderColumn> columns = header_columns(header_line);
  // The header names the columns in the table's order, and those shown are
  // the ones kept longest.
  std::vector<std::string> names;
  for (const HeaderColumn& c : columns) names.push_back(c.name);
  std::vector<std::string> in_order;
  for (const std::string& n : order)
    if (std::find(names.begin(), names.end(), n) != names.end()) in_order.push_back(n);
  EXPECT_EQ(names, in_order) << where;
  std::vector<std::string> kept(keep.begin(), keep.begin() + std::min(names.size(), keep.size()));
  std::sort(kept.begin(), kept.end());
  std::vector<std::string> sorted = names;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, kept) << where << ": the columns left out go in their fixed order";

  std::size_t seen = 0;
  for (std::uint16_t y = header + 1; y < footer; ++y) {
    const std::vector<std::string> line = cells(buf, y);
    if (join(line, 1, line.size() - 1).empty()) continue;
    ++seen;
    // The record, by the symbol in the first column.
    const std::string sym = join(line, 1, columns.size() > 1 ? columns[1].x : line.size() - 1);
    const auto record = std::find_if(records.begin(), records.end(),
                                     [&](const Row& r) { return r.sym == sym; });
    if (record == records.end()) {
      ADD_FAILURE() << where << ": line " << y << " starts with " << sym << ", no symbol";
      continue;
    }
    std::vector<std::string> allowed;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      const std::size_t end = i + 1 < columns.size() ? columns[i + 1].x : line.size() - 1;
      const std::string shown = join(line, columns[i].x - 1, end);
      const std::string whole = texts.at(columns[i].name)(*record);
      const bool is_name = columns[i].name == "Name" || columns[i].name == "Sector";
      EXPECT_TRUE(is_name ? name_fits(shown, whole) : shown == whole)
          << where << ": " << sym << " " << columns[i].name << " reads \"" << shown
          << "\", is \"" << whole << "\"";
      std::istringstream words(is_name ? shown : whole);
      for (std::string w; words >> w;) allowed.push_back(w);
    }
    std::istringstream tokens(join(line, 1, line.size() - 1));
    for (std::string t; tokens >> t;)
      EXPECT_NE(std::find(allowed.begin(), allowed.end(), t), allowed.end())
          << where << ": token \"" << t << "\" of " << sym;
  }
  return seen;
}

// The issue's table of sizes, the whole frame drawn, for the symbol and the
// after-hours table alike.
TEST(TableFitTest, EveryCellIsAWholeValueAtEverySize) {
  auto handle = make_shared_app(100);
  const std::vector<SymbolRow> market = long_market();
  const std::vector<AhRow> after_hours = long_after_hours();
  handle->with_lock([&](App& app) {
    for (const SymbolRow& r : market) put(app, r);
    app.ah_rows = after_hours;
  });
  for (std::size_t tab : {std::size_t{0}, std::size_t{7}, AH_TAB}) {
    handle->with_lock([&](App& app) { app.tab = tab; });
    for (std::uint16_t width : {60, 70, 76, 78, 80, 84, 86, 100, 120, 200}) {
      for (std::uint16_t height : {8, 12, 16, 24, 40}) {
        const std::string where = "tab " + std::to_string(tab + 1) + " at " +
                                  std::to_string(width) + "x" + std::to_string(height);
        term::Buffer buf({0, 0, width, height});
        testing::render_frame(handle, buf, testing::NOW);
        const TableLayout layout = screen_layout(buf.area()).table;
        const std::size_t rows =
            tab == AH_TAB ? check_rows(buf, layout.header.y, layout.footer.y, after_hours,
                                       AFTER_HOURS_KEEP, AFTER_HOURS_ORDER, where)
                          : check_rows(buf, layout.header.y, layout.footer.y, market,
                                       SYMBOL_KEEP, SYMBOL_ORDER, where);
        const std::size_t listed = tab == AH_TAB ? after_hours.size() : market.size();
        EXPECT_EQ(rows, std::min<std::size_t>(listed, layout.rows.height)) << where;
        // Sym, Last and Chg% are shown at every size from 60 columns (a
        // direction mark stands in a blank cell).
        std::string header = inside(buf, layout.header.y);
        for (const std::string mark : {"▼", "▲"})
          if (const std::size_t at = header.find(mark); at != std::string::npos) header.replace(at, mark.size(), " ");
        EXPECT_TRUE(header.starts_with(" Sym     Last       Chg%") ||
                    header.starts_with(" Sym      Last       Chg%"))
            << where << ": " << header;
      }
    }
  }
}

// Rows shown on a short pane: an 80x12 pane at least 6, 80x8 at least 2,
// 100x16 at least 10.
TEST(TableFitTest, ShortPanesShowRows) {
  auto handle = make_shared_app(100);
  handle->with_lock([&](App& app) {
    for (const SymbolRow& r : long_market()) put(app, r);
  });
  struct Case {
    std::uint16_t width, height;
    std::size_t rows;
  };
  for (const Case& c : {Case{80, 12, 6}, {80, 8, 2}, {100, 16, 10}, {80, 13, 7}}) {
    term::Buffer buf({0, 0, c.width, c.height});
    testing::render_frame(handle, buf, testing::NOW);
    std::size_t shown = 0;
    for (std::uint16_t y = 0; y < c.height; ++y) shown += inside(buf, y).starts_with(" S") ? 1 : 0;
    EXPECT_GE(shown + 4, c.rows) << c.width << "x" << c.height;  // 4 long symbols come first
    EXPECT_EQ(rows_per_page(buf.area()), c.rows) << c.width << "x" << c.height;
  }
}

// Where every value fits, the ten columns read as they always have: the
// first 85 cells of every line of the table, at 120x40 with short symbols,
// are the fixed-width columns, and the names take the room after them.
TEST(TableFitTest, ShortSymbolsReadAsEverAt120Columns) {
  std::vector<SymbolRow> rows;
  for (int i = 0; i < 40; ++i) {
    SymbolRow r = record("S" + std::to_string(i * 7919 % 1000), 0.5 + i * 250.25, 999 + i * 77'777,
                         999.4 + i * 12'345'678.9);
    if (i % 3 == 0) r.chg.reset();
    if (i % 4 == 0) r.rvol.reset();
    if (i % 5 == 0) r.gap.reset();
    r.sym.resize(std::min<std::size_t>(r.sym.size(), 6));
    rows.push_back(r);
  }
  App app(100);
  for (const SymbolRow& r : rows) put(app, r);
  const term::Buffer wide = testing::table_region(app, 120, 34);
  const term::Buffer exact = testing::table_region(app, 87, 34);  // room for the ten alone
  // The first 85 cells inside the border.
  const auto first85 = [](const std::string& s) { return (s + std::string(85, ' ')).substr(0, 85); };
  // 85 cells, one of them the three bytes of the direction mark.
  EXPECT_EQ(inside(wide, 3).substr(0, 87),
            " Sym     Last     Chg%     Vol▼     RVol    Gap%     HOD      HOD#    $Vol     VPM   ");
  const std::vector<const SymbolRow*> shown = app.row_refs();
  for (std::uint16_t y = 4; y < 32; ++y) {
    const SymbolRow& r = *shown[y - 4];
    char want[128];
    std::snprintf(want, sizeof want, " %-6s  %7s  %7s  %7s  %6s  %7s  %7s  %6s  %7s  %6s",
                  r.sym.c_str(), fmt_price(r.last).c_str(), change_or_dash(r.chg).c_str(),
                  fmt_volume(r.vol).c_str(), r.rvol ? fmt_ratio(*r.rvol).c_str() : "-",
                  change_or_dash(r.gap).c_str(), fmt_price(r.hod).c_str(),
                  std::to_string(r.hodc).c_str(), fmt_dollars(r.dvol).c_str(),
                  fmt_volume(r.vpm).c_str());
    EXPECT_EQ(first85(inside(wide, y)), want) << y;
  }
  for (std::uint16_t y = 3; y < 32; ++y) {
    EXPECT_EQ(testing::fg_line(wide, y).substr(0, 86), testing::fg_line(exact, y).substr(0, 86)) << y;
    EXPECT_EQ(testing::bg_line(wide, y).substr(0, 86), testing::bg_line(exact, y).substr(0, 86)) << y;
    EXPECT_EQ(testing::attr_line(wide, y).substr(0, 86), testing::attr_line(exact, y).substr(0, 86))
        << y;
  }
  // Then the sector and the name, which at 87 columns had no room.
  EXPECT_EQ(inside(wide, 3).substr(87), "  Sector        Name");
  EXPECT_EQ(inside(wide, 4).substr(85), "  Technology    Apex Semiconduct…");
  EXPECT_EQ(inside(exact, 4).size(), 85u);
}

// A value wider than its column widens it, and the columns to its right move over.
TEST(TableFitTest, WideValuesWidenTheirColumns) {
  App app(10);
  SymbolRow big = record("HSMER.U", 712345.67, 2'500'000, 58'300'000'000);
  big.hod = 719469.12;
  put(app, big);
  put(app, record("ABC", 12.5, 1'500'000, 31'250'000));
  const term::Buffer buf = testing::table_region(app, 120, 8);
  EXPECT_EQ(inside(buf, 3), " Sym      Last       Chg%     Vol▼     RVol    Gap%     HOD        "
                            "HOD#    $Vol     VPM     Sector        Name");
  EXPECT_EQ(inside(buf, 4), " HSMER.U  712345.67    +3.1%     2.5M    2.5x    -1.2%  719469.12 "
                            "      4   $58.3B     83K  Technology    Apex Semico…");
  EXPECT_EQ(inside(buf, 5), " ABC          12.50    +3.1%     1.5M    2.5x    -1.2%      12.62 "
                            "      4   $31.2M     50K  Technology    Apex Semico…");
}

// Below the short captions' width the selected caption stays on the line,
// whole, with as many of its neighbours as fit whole.
TEST(TableFitTest, SelectedTabStaysOnTheBar) {
  struct Case {
    std::uint16_t width;
    std::size_t tab;
    std::string bar;
  };
  const Case cases[] = {
      {40, 0, "[1:Vol] [2:Gain] [3:Lose] [4:Gaps]"},
      {40, 7, "[5:Act] [6:HOD] [7:V/M] [8:All] [9:AH]"},
      {40, 8, "[5:Act] [6:HOD] [7:V/M] [8:All] [9:AH]"},
      {50, 0, "[1:Vol] [2:Gain] [3:Lose] [4:Gaps] [5:Act]"},
      {50, 7, "[4:Gaps] [5:Act] [6:HOD] [7:V/M] [8:All] [9:AH]"},
      {50, 8, "[4:Gaps] [5:Act] [6:HOD] [7:V/M] [8:All] [9:AH]"},
      {60, 0, "[1:Vol] [2:Gain] [3:Lose] [4:Gaps] [5:Act] [6:HOD] [7:V/M]"},
      {60, 7, "[2:Gain] [3:Lose] [4:Gaps] [5:Act] [6:HOD] [7:V/M] [8:All]"},
      {60, 8, "[3:Lose] [4:Gaps] [5:Act] [6:HOD] [7:V/M] [8:All] [9:AH]"},
      {60, 4, "[1:Vol] [2:Gain] [3:Lose] [4:Gaps] [5:Act] [6:HOD] [7:V/M]"},
      {9, 8, "[9:AH]"},
      {7, 1, ""},  // not even the selected caption fits whole: none is drawn
  };
  for (const Case& c : cases) {
    App app(10);
    app.tab = c.tab;
    const term::Buffer buf = testing::table_region(app, c.width, 8);
    EXPECT_EQ(inside(buf, 1), c.bar) << c.width << " tab " << c.tab + 1;
    // The selected caption is the one on a light background, and it is whole.
    std::string selected;
    for (std::uint16_t x = 0; x < c.width; ++x)
      if (buf.at(x, 1).bg != term::colors::Default) selected += buf.at(x, 1).symbol();
    const std::string want = c.bar.empty() ? "" : "[" + std::string(1, core::ALL_TABS[c.tab].key) + ":" +
                                                      std::string(core::ALL_TABS[c.tab].short_label) + "]";
    EXPECT_EQ(selected, want) << c.width << " tab " << c.tab + 1;
  }
}

// What pointer hit-testing is given is where drawing put things: each shown
// column's span starts with its header and holds every cell of its rows, and
// each caption's span holds that caption.
TEST(TableFitTest, HitRegionsAreWhereDrawingPutThings) {
  auto handle = make_shared_app(100);
  handle->with_lock([&](App& app) {
    for (const SymbolRow& r : long_market()) put(app, r);
    app.ah_rows = long_after_hours();
  });
  for (std::size_t tab : {std::size_t{0}, AH_TAB}) {
    for (std::uint16_t width : {40, 60, 80, 120, 200}) {
      handle->with_lock([&](App& app) { app.tab = tab; });
      term::Buffer buf({0, 0, width, 16});
      const DrawnFrame frame = testing::render_frame(handle, buf, testing::NOW);
      const TableLayout layout = screen_layout(buf.area()).table;
      const std::string where = "tab " + std::to_string(tab + 1) + " at " + std::to_string(width);
      const ShownColumns& columns = frame.hits.columns;
      ASSERT_GT(columns.count, 0u) << where;
      const std::vector<HeaderColumn> drawn = header_columns(cells(buf, layout.header.y));
      ASSERT_EQ(drawn.size(), columns.count) << where;
      for (std::size_t i = 0; i < columns.count; ++i) {
        const ColumnSpan& span = columns.spans[i];
        EXPECT_EQ(drawn[i].x, span.x + 1u) << where << " column " << i;
        // Nothing of a row lies in the blank cell after a column.
        for (std::uint16_t y = layout.rows.y; y < layout.rows.bottom(); ++y)
          EXPECT_EQ(buf.at(static_cast<std::uint16_t>(span.x + span.width), y).symbol(),
                    span.x + span.width < layout.rows.right() ? " " : "│")
              << where << " row " << y;
      }
      EXPECT_EQ(columns.spans[0].key, core::Field::Sym) << where;

      const TabBarLayout& bar = frame.hits.bar;
      for (std::size_t t = 0; t < core::ALL_TABS.size(); ++t) {
        const CaptionSpan span = bar.captions[t];
        if (span.width == 0) continue;
        const std::string text = join(cells(buf, layout.tab_bar.y), span.x, span.x + span.width);
        EXPECT_TRUE(text.starts_with("[" + std::string(1, core::ALL_TABS[t].key) + ":") &&
                    text.ends_with("]") && text.find(' ') == std::string::npos)
            << where << ": " << text;
      }
      EXPECT_GT(bar.captions[tab].width, 0) << where;
    }
  }
}

}  // namespace
}  // namespace tickvane::ui
