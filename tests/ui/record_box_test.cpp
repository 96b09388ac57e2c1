// A symbol's box: its lines for a full, a sparse and an after-hours record,
// and where and how it is drawn over the table.
#include "ui/record_box.hpp"

#include <gtest/gtest.h>

#include "core/keys.hpp"
#include "core/record_fields.hpp"
#include "core/tabs.hpp"
#include "screen_util.hpp"
#include "ui/table.hpp"

namespace tickvane::ui {
namespace {

using core::App;
using core::SymbolRow;

SymbolRow full() {
  SymbolRow r;
  r.sym = "APEX";
  r.name = "Apex Semiconductor Holdings International Group";
  r.last = 187.3;
  r.chg = 2.46;
  r.vol = 52'300'417;
  r.rvol = 1.84;
  r.float_shares = 15'500'000'000;
  r.gap = -0.4;
  r.hod = 188;
  r.hodc = 4;
  r.dvol = 9.8e9;
  r.mcap = 2.9e12;
  r.sector = "Semiconductors and Semiconductor Equipment";
  r.tc = 512'000;
  r.vpm = 120'500;
  return r;
}

std::vector<std::string> values(const std::vector<RecordLine>& lines) {
  std::vector<std::string> out;
  for (const RecordLine& l : lines) out.push_back(std::string(l.label) + ": " + l.value);
  return out;
}

TEST(RecordBox, LinesOfAFullRecord) {
  App app(50);
  app.symbol_map.insert_or_assign(full(), {});
  EXPECT_EQ(values(record_lines(record_shown(app, "APEX"))),
            (std::vector<std::string>{
                "Name: Apex Semiconductor Holdings International Group",
                "Sector: Semiconductors and Semiconductor Equipment", "Last: 187.30", "Change: +2.5%",
                "Volume: 52,300,417", "Relative volume: 1.8x", "Gap: -0.4%", "High of day: 188.00",
                "HOD breaks: 4", "Dollar volume: $9.8B", "Market cap: $2900.0B",
                "Float: 15,500,000,000", "Trades: 512,000", "Volume / minute: 120,500",
                "Previous close: -", "In tabs: 1:Volume 2:Gainers 4:Gaps 5:Active 6:HOD 7:Vol/Min 8:All"}));
}

TEST(RecordBox, LinesOfASparseRecordAndOfAnAfterHoursOne) {
  App app(50);
  SymbolRow sparse;
  sparse.sym = "BARE";
  sparse.last = 0.5;
  sparse.vol = -3;
  app.symbol_map.insert_or_assign(std::move(sparse), {});
  app.ah_rows.push_back(core::AhRow{"LATE", std::string("Late Corp"), 4.5, 4, 12.5, 1200, 5400});
  EXPECT_EQ(values(record_lines(record_shown(app, "BARE"))),
            (std::vector<std::string>{"Name: -", "Sector: -", "Last: 0.5000", "Change: -",
                                      "Volume: -3", "Relative volume: -", "Gap: -",
                                      "High of day: -", "HOD breaks: 0", "Dollar volume: $0",
                                      "Market cap: -", "Float: -", "Trades: 0",
                                      "Volume / minute: 0", "Previous close: -",
                                      "In tabs: 1:Volume 4:Gaps 5:Active 7:Vol/Min 8:All"}));
  EXPECT_EQ(values(record_lines(record_shown(app, "LATE"))),
            (std::vector<std::string>{"Name: Late Corp", "Sector: -", "Last: 4.50", "Change: +12.5%",
                                      "Volume: 1,200", "Relative volume: -", "Gap: -",
                                      "High of day: -", "HOD breaks: -", "Dollar volume: $5K",
                                      "Market cap: -", "Float: -", "Trades: -",
                                      "Volume / minute: -", "Previous close: 4.00", "In tabs: 9:AH"}));
  // A symbol gone from the market keeps its box, with nothing in it.
  EXPECT_EQ(record_lines(record_shown(app, "GONE")).back().value, "none");
  EXPECT_EQ(record_lines(record_shown(app, "GONE"))[2].value, "-");
}

// "In tabs" counts the cap: a symbol below a tab's first max_rows is not in it.
TEST(RecordBox, InTabsMeansWithinTheirRows) {
  App app(2);
  for (int i = 0; i < 3; ++i) {
    SymbolRow r;
    r.sym = "S" + std::to_string(i);
    r.last = 1;
    r.vol = 100 - i;
    r.vpm = i;  // reversed: S2 first on 7:Vol/Min
    app.symbol_map.insert_or_assign(std::move(r), {});
  }
  EXPECT_EQ(core::tabs_showing(app, "S0"), (std::vector<std::size_t>{0, 3, 4, 7}));
  EXPECT_EQ(core::tabs_showing(app, "S2"), (std::vector<std::size_t>{6}));
  app.orders[0] = core::Order{core::Field::Vol, false};  // the order chosen counts
  EXPECT_EQ(core::tabs_showing(app, "S2"), (std::vector<std::size_t>{0, 6}));
}

TEST(RecordBox, DrawnOverTheTable) {
  App app(50);
  app.symbol_map.insert_or_assign(full(), {});
  app.record = "APEX";
  const term::Buffer buf = testing::table_region(app, 100, 30);
  const TableLayout layout = table_layout(buf.area(), true);
  const term::Rect box = testing::record_box_of(app, layout);
  EXPECT_EQ(box.width, 64);
  // Sixteen lines, the name and the tabs each on two.
  EXPECT_EQ(box.height, 20);
  EXPECT_EQ(box.y, layout.header.y);
  EXPECT_EQ(box.x, layout.header.x + (layout.header.width - 64) / 2);
  const std::string top = buf.line_text(box.y);
  EXPECT_NE(top.find("┌ APEX ─"), std::string::npos) << top;
  EXPECT_EQ(buf.at(box.x, box.y).symbol(), "┌");
  // The text inside the box's borders on one of its lines, trailing blanks removed.
  const auto at = [&](int line) {
    std::string text;
    for (std::uint16_t x = box.x + 1; x + 1 < box.x + box.width; ++x)
      text += buf.at(x, static_cast<std::uint16_t>(box.y + line)).symbol();
    return text.erase(text.find_last_not_of(' ') + 1);
  };
  EXPECT_EQ(at(1), " Name            Apex Semiconductor Holdings International");
  EXPECT_EQ(at(2), "                 Group");
  EXPECT_EQ(at(3), " Sector          Semiconductors and Semiconductor Equipment");
  EXPECT_EQ(at(12), " Market cap      $2900.0B");
  EXPECT_EQ(at(17), " In tabs         1:Volume 2:Gainers 4:Gaps 5:Active 6:HOD");
  EXPECT_EQ(at(18), "                 7:Vol/Min 8:All");
  EXPECT_NE(buf.line_text(static_cast<std::uint16_t>(box.y + 19)).find("Esc:close┘"), std::string::npos);
  // Nothing of the table shows through: no stripe, no reversed header, inside the box.
  for (std::uint16_t y = box.y; y < box.y + box.height; ++y)
    for (std::uint16_t x = box.x; x < box.x + box.width; ++x) {
      EXPECT_EQ(buf.at(x, y).bg, term::Color{}) << x << "," << y;
      EXPECT_EQ(buf.at(x, y).attrs & term::ATTR_REVERSED, 0) << x << "," << y;
    }
  // The footer offers the box's keys.
  EXPECT_NE(testing::inside(buf, static_cast<std::uint16_t>(layout.footer.y)).find("Esc/q:close"),
            std::string::npos);
}

// On a short screen the box shows what fits; the scroll keys move through its
// lines, its last line no higher than its bottom, and the footer counts them.
TEST(RecordBox, ScrollsWhereItIsShort) {
  App app(50);
  app.symbol_map.insert_or_assign(full(), {});
  app.record = "APEX";
  app.scroll = 0;
  const auto first_label = [&](const term::Buffer& buf, const TableLayout& layout) {
    const term::Rect box = testing::record_box_of(app, layout);
    std::string text;
    for (std::uint16_t x = box.x + 2; x < box.x + 18; ++x) text += buf.at(x, box.y + 1).symbol();
    return text.erase(text.find_last_not_of(' ') + 1);
  };
  const std::uint16_t height = 16;  // 10 rows of the table: a box of 11 lines, 9 inside
  const TableLayout layout = table_layout({0, 0, 100, height}, true);
  term::Buffer buf = testing::table_region(app, 100, height);
  EXPECT_EQ(testing::record_box_of(app, layout).height, 11);
  EXPECT_EQ(first_label(buf, layout), "Name");
  EXPECT_NE(testing::inside(buf, layout.footer.y).find("1/18"), std::string::npos)
      << testing::inside(buf, layout.footer.y);  // 16, the name and the tabs on two each

  const core::Page page{layout.rows.height};
  core::handle_key(char_key(U'j'), app, page);
  core::handle_key(char_key(U'j'), app, page);
  EXPECT_EQ(app.record_scroll, 2u);
  EXPECT_EQ(app.scroll, 0u);  // the table stays where it was
  buf = testing::table_region(app, 100, height);
  EXPECT_EQ(first_label(buf, layout), "Sector");  // the name's two lines scrolled off
  core::handle_key(code_key(KeyCode::End), app, page);
  EXPECT_EQ(app.record_scroll, core::RECORD_LABELS.size() - 1);
  buf = testing::table_region(app, 100, height);
  const term::Rect box = testing::record_box_of(app, layout);
  EXPECT_NE(buf.line_text(static_cast<std::uint16_t>(box.y + box.height - 2)).find("7:Vol/Min 8:All"),
            std::string::npos);  // the last line at the bottom
  core::handle_key(char_key(U'g'), app, page);
  EXPECT_EQ(app.record_scroll, 0u);
  // A box opened afresh starts at its top.
  app.record_scroll = 5;
  app.record.clear();
  core::handle_pointer({core::Gesture::ClickRow, 0, "APEX"}, app, page);
  EXPECT_EQ(app.record, "APEX");
  EXPECT_EQ(app.record_scroll, 0u);
}

}  // namespace
}  // namespace tickvane::ui
