// What the mouse hits is what was drawn there; the help screen; the header
// mark of the ordering column.
#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>

#include "core/tabs.hpp"
#include "screen_util.hpp"
#include "ui/frame.hpp"
#include "ui/help.hpp"
#include "ui/help_lines.hpp"
#include "ui/layout.hpp"
#include "ui/pointer.hpp"
#include "ui/record_box.hpp"
#include "ui/table.hpp"

namespace tickvane::ui {
namespace {

using core::App;
using core::Gesture;
using term::MouseButton;
using term::MouseEvent;
using term::MouseKind;

term::Buffer frame_of(const App& app, std::uint16_t width, std::uint16_t height) {
  term::Buffer buf({0, 0, width, height});
  testing::render_frame(app, buf);
  return buf;
}

// Line y one byte per cell, so that an index is a column: any character
// that is not ASCII reads as '#'.
std::string cells_of(const term::Buffer& buf, std::uint16_t y) {
  std::string out;
  for (std::uint16_t x = 0; x < buf.area().width; ++x) {
    const std::string_view c = buf.at(x, y).symbol();
    out += c.size() == 1 ? c[0] : '#';
  }
  return out;
}

MouseEvent click(std::uint16_t x, std::uint16_t y) {
  return {MouseKind::Down, MouseButton::Left, x, y, MOD_NONE};
}

// What a report hits on the frame the App shows on a screen of this size.
std::string pointed(const MouseEvent& e, term::Rect screen, const App& app) {
  term::Buffer buf(screen);
  const DrawnFrame drawn = testing::render_frame(app, buf);
  const auto p = point_at(e, drawn);
  if (!p) return "-";
  static const char* names[] = {"up", "down", "tab", "sym ", "head", "row ", "out"};
  if (p->gesture == Gesture::ClickSymbol || p->gesture == Gesture::ClickRow)
    return names[static_cast<int>(p->gesture)] + std::string(p->symbol);
  return names[static_cast<int>(p->gesture)] + std::to_string(p->index);
}

// An App whose 1:Volume lists `count` symbols, the third one long, in that order.
App market(std::size_t count) {
  App app(100);
  for (std::size_t i = 0; i < count; ++i) {
    core::SymbolRow r;
    r.sym = i == 2 ? "LONGSYMB" : "S" + std::to_string(i);
    r.last = 1;
    r.vol = static_cast<std::int64_t>(1000 - i);
    app.symbol_map.insert_or_assign(std::move(r), {});
  }
  return app;
}

// A click on any cell of a drawn caption selects that caption's tab, at full,
// short and partial bars alike, whichever tab is selected; the gaps between
// captions and the bar's cells after them select nothing.
TEST(PointAt, TabCaptionsWhereTheyAreDrawn) {
  for (std::uint16_t width : {120, 80, 50}) {
    for (std::size_t selected : {std::size_t{0}, std::size_t{6}, core::AH_TAB}) {
      const term::Rect screen{0, 0, width, 30};
      App app(10);
      app.tab = selected;
      const term::Buffer buf = frame_of(app, width, 30);
      const std::uint16_t bar = screen_layout(screen).table.tab_bar.y;
      const std::string line = cells_of(buf, bar);
      std::string hit(width, '-');
      for (std::uint16_t x = 0; x < width; ++x) {
        const std::string got = pointed(click(x, bar), screen, app);
        if (got != "-") hit[x] = got.back();
      }
      // Where a caption "[k:..." is drawn, the click gives tab k-1.
      std::string want(width, '-');
      for (std::size_t at = line.find('['); at != std::string::npos; at = line.find('[', at + 1)) {
        const std::size_t end = line.find(']', at);
        for (std::size_t x = at; x <= end; ++x) want[x] = static_cast<char>(line[at + 1] - 1);
      }
      EXPECT_EQ(hit, want) << width << " selected " << selected << "\n" << line;
    }
  }
}

// A click on a symbol gives the symbol drawn there, where the column is this
// frame (widened for a long symbol); beside it, the row by its symbol; below the
// last row, nothing.
TEST(PointAt, SymbolsWhereTheyAreDrawn) {
  const term::Rect screen{0, 0, 120, 30};
  const TableLayout t = screen_layout(screen).table;
  App app = market(12);
  app.scroll = 1;
  const term::Buffer buf = frame_of(app, 120, 30);
  const std::string first = cells_of(buf, t.rows.y), second = cells_of(buf, static_cast<std::uint16_t>(t.rows.y + 1));
  ASSERT_EQ(first.substr(1, 4), " S1 ");
  const std::size_t long_end = second.find("LONGSYMB") + 8;  // the column is this wide, plus its space
  ASSERT_NE(long_end, std::string::npos);
  for (std::uint16_t x = 1; x < long_end; ++x)
    EXPECT_EQ(pointed(click(x, t.rows.y), screen, app), "sym S1") << x;
  EXPECT_EQ(pointed(click(static_cast<std::uint16_t>(long_end + 1), t.rows.y), screen, app), "row S1");
  EXPECT_EQ(pointed(click(118, static_cast<std::uint16_t>(t.rows.y + 1)), screen, app), "row LONGSYMB");
  EXPECT_EQ(pointed(click(3, static_cast<std::uint16_t>(t.rows.y + 10)), screen, app), "sym S11");
  EXPECT_EQ(pointed(click(3, static_cast<std::uint16_t>(t.rows.y + 11)), screen, app), "-");  // no row
  EXPECT_EQ(pointed(click(60, static_cast<std::uint16_t>(t.rows.y + 11)), screen, app), "-");
  app.help_open = true;
  EXPECT_EQ(pointed(click(3, t.rows.y), screen, app), "-");  // the help covers the table
  // The after-hours tab, and paused there: the rows drawn are the held ones.
  app.help_open = false;
  app.tab = core::AH_TAB;
  app.scroll = 0;
  for (const char* sym : {"A", "B", "C"}) app.ah_rows.push_back(core::AhRow{.sym = sym, .name = std::nullopt});
  EXPECT_EQ(pointed(click(3, static_cast<std::uint16_t>(t.rows.y + 2)), screen, app), "sym C");
  app.held = {"C", "A"};
  app.paused = true;
  EXPECT_EQ(pointed(click(3, static_cast<std::uint16_t>(t.rows.y + 1)), screen, app), "sym A");
  EXPECT_EQ(pointed(click(3, static_cast<std::uint16_t>(t.rows.y + 2)), screen, app), "-");
}

// With a symbol's box open, a click inside it does nothing and one anywhere
// else closes it.
TEST(PointAt, AroundASymbolsBox) {
  const term::Rect screen{0, 0, 120, 30};
  const TableLayout t = screen_layout(screen).table;
  App app = market(12);
  app.record = "S1";
  const term::Rect box = testing::record_box_of(app, t);
  EXPECT_EQ(pointed(click(box.x, box.y), screen, app), "-");
  EXPECT_EQ(pointed(click(static_cast<std::uint16_t>(box.x + box.width - 1),
                          static_cast<std::uint16_t>(box.y + box.height - 1)), screen, app), "-");
  EXPECT_EQ(pointed(click(static_cast<std::uint16_t>(box.x - 1), box.y), screen, app), "out0");
  EXPECT_EQ(pointed(click(3, t.tab_bar.y), screen, app), "out0");
  EXPECT_EQ(pointed(click(3, 2), screen, app), "out0");  // the summary too
}

TEST(PointAt, WheelAndTheRest) {
  const term::Rect screen{0, 0, 120, 30};
  const TableLayout t = screen_layout(screen).table;
  const App app = market(12);
  const auto first = t.rows.y;
  term::Buffer buf(screen);
  const ShownColumns columns = testing::render_frame(app, buf).hits.columns;
  const auto span_of = [&](core::Field f) {
    return *std::find_if(columns.shown().begin(), columns.shown().end(),
                         [&](const ColumnSpan& c) { return c.key == f; });
  };
  const ColumnSpan vol = span_of(core::Field::Vol), name = span_of(core::Field::Name);
  const auto wheel = [](MouseKind k, std::uint16_t x, std::uint16_t y) {
    return MouseEvent{k, MouseButton::None, x, y, MOD_NONE};
  };
  struct Case {
    const char* what;
    MouseEvent event;
    const char* want;
  };
  const Case cases[] = {
      {"the Sym header", click(2, t.header.y), "head0"},
      {"the Vol header", click(vol.x, t.header.y), "head3"},
      {"the gap before the Vol header", click(static_cast<std::uint16_t>(vol.x - 1), t.header.y), "-"},
      {"the Name header, which does not order", click(static_cast<std::uint16_t>(name.x + 1), t.header.y), "-"},
      {"the footer", click(2, t.footer.y), "-"},
      {"the summary header", click(2, 2), "-"},
      {"the box's border", click(0, first), "-"},
      {"right button", MouseEvent{MouseKind::Down, MouseButton::Right, 2, first, MOD_NONE}, "-"},
      {"release", MouseEvent{MouseKind::Up, MouseButton::Left, 2, first, MOD_NONE}, "-"},
      {"drag", MouseEvent{MouseKind::Drag, MouseButton::Left, 2, first, MOD_NONE}, "-"},
      {"motion", wheel(MouseKind::Moved, 2, first), "-"},
      {"wheel down over the rows", wheel(MouseKind::ScrollDown, 60, first), "down0"},
      {"wheel up over the headers", wheel(MouseKind::ScrollUp, 60, t.header.y), "up0"},
      {"wheel over the summary", wheel(MouseKind::ScrollDown, 60, 2), "-"},
      {"wheel over the tab bar", wheel(MouseKind::ScrollDown, 60, t.tab_bar.y), "-"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(pointed(c.event, screen, app), c.want) << c.what;
    const bool left_press = c.event.kind == MouseKind::Down && c.event.button == MouseButton::Left;
    const bool wheel_notch = c.event.kind == MouseKind::ScrollUp || c.event.kind == MouseKind::ScrollDown;
    EXPECT_EQ(may_point(c.event), left_press || wheel_notch) << c.what;
  }
}

// The header row marks the column that orders the tab, by style over the
// whole width of that column, and its direction after its word.
TEST(TableHeader, TheOrderingColumnIsReversedWithItsDirection) {
  struct Want {
    const char* header;
    std::size_t cells;
  };
  auto marked = [](const App& app) {
    const term::Buffer buf = frame_of(app, 120, 30);
    const std::uint16_t y = screen_layout(buf.area()).table.header.y;
    std::string reversed;
    for (std::uint16_t x = 0; x < 120; ++x)
      if (buf.at(x, y).attrs & term::ATTR_REVERSED) reversed += buf.at(x, y).symbol();
    const std::size_t cells = term::display_width(reversed);
    reversed.erase(0, reversed.find_first_not_of(' '));
    reversed.erase(reversed.find_last_not_of(' ') + 1);
    return std::pair{reversed, cells};
  };
  const Want want[] = {{"Vol▼", 8}, {"Chg%▼", 8}, {"Chg%▲", 8}, {"Gap%▼", 8}, {"", 0},
                       {"HOD#▼", 7}, {"VPM▼", 7}, {"Sym▲", 7}, {"", 0}, {"", 0}};
  for (std::size_t tab = 0; tab < core::ALL_TABS.size(); ++tab) {
    App app(10);
    app.tab = tab;
    EXPECT_EQ(marked(app), std::pair(std::string(want[tab].header), want[tab].cells)) << tab;
  }
  App app(10);
  app.orders[0] = core::Order{core::Field::RVol, false};
  EXPECT_EQ(marked(app), std::pair(std::string("RVol▲"), std::size_t{7}));
  app.tab = core::AH_TAB;
  app.orders[core::AH_TAB] = core::Order{core::Field::Prev, true};
  EXPECT_EQ(marked(app), std::pair(std::string("Prev▼"), std::size_t{8}));
}

// Every column either table draws has its meaning in the help.
TEST(HelpScreen, ExplainsEveryColumnDrawn) {
  for (std::size_t tab : {std::size_t{0}, core::AH_TAB}) {
    App app(10);
    app.tab = tab;
    const term::Buffer buf = frame_of(app, 120, 30);
    std::istringstream headers(testing::inside(buf, screen_layout(buf.area()).table.header.y));
    for (std::string name; headers >> name;) {
      if (name.ends_with("▼") || name.ends_with("▲")) name.resize(name.size() - std::string("▼").size());
      const std::vector<ColumnHelp> told = column_help();
      EXPECT_TRUE(std::any_of(told.begin(), told.end(), [&](const ColumnHelp& c) { return c.name == name; }))
          << name;
    }
  }
}

TEST(HelpScreen, CoversTheTableAndScrolls) {
  App app(10);
  app.help_open = true;
  const std::vector<HelpLine>& lines = help_lines();
  term::Buffer buf = frame_of(app, 120, 30);
  const TableLayout t = screen_layout(buf.area()).table;
  EXPECT_EQ(testing::inside(buf, t.header.y), "Help: Esc, q or ? closes it");
  EXPECT_EQ(testing::inside(buf, t.rows.y), lines[0].text);
  EXPECT_EQ(testing::inside(buf, static_cast<std::uint16_t>(t.rows.y + 1)).rfind(" " + lines[1].key, 0), 0u);
  ASSERT_EQ(help_rows(t.rows.width), lines.size());  // nothing wraps at this width
  const std::string total = "/" + std::to_string(lines.size());
  EXPECT_EQ(testing::inside(buf, t.footer.y),
            "↑↓jk:scroll  PgUp/PgDn:page  Esc/q/?:close  1" + total);

  app.help_scroll = lines.size() - 1;
  buf = frame_of(app, 120, 30);
  EXPECT_EQ(testing::inside(buf, t.rows.y).find(lines.back().text) != std::string::npos, true);
  EXPECT_EQ(testing::inside(buf, static_cast<std::uint16_t>(t.rows.y + 1)), "");
}

}  // namespace
}  // namespace tickvane::ui
