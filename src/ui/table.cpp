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
#include "ui/styles.hpp"
#include "ui/widgets.hpp"

namespace tickvane {

namespace {

using term::colors::Black;
using term::colors::Cyan;
using term::colors::DarkGray;
using term::colors::White;
using term::colors::Yellow;

constexpr std::array<std::string_view, 10> kSymbolHeaders{
    " Sym   ", " Last   ", " Chg%   ", " Vol    ", " RVol  ",
    " Gap%   ", " HOD    ", " HOD#  ", " $Vol   ", " VPM   "};
constexpr std::array<std::uint16_t, 10> kSymbolWidths{7, 8, 8, 8, 7, 8, 8, 7, 8, 7};

constexpr std::array<std::string_view, 6> kAfterHoursHeaders{
    " Sym   ", " Last   ", " Chg%   ", " Prev   ", " Vol    ", " $Vol   "};
constexpr std::array<std::uint16_t, 6> kAfterHoursWidths{7, 8, 8, 8, 8, 8};

constexpr term::Style kPlain{};

// One cell's text: a space, then `text` padded with spaces to `chars`
// characters (" {:<6}" / " {:>7}"). A longer text stays whole; the column
// edge cuts it.
std::string left(std::string_view text, std::size_t chars) {
  std::string out(1, ' ');
  out += text;
  out.append(chars - std::min(chars, ui::char_count(text)), ' ');
  return out;
}
std::string right(std::string_view text, std::size_t chars) {
  std::string out(1 + chars - std::min(chars, ui::char_count(text)), ' ');
  out += text;
  return out;
}

term::Style sym_style() { return ui::fg(White, term::ATTR_BOLD); }

// Text and style of an optional percentage (Chg%, Gap%).
ui::Span change_cell(const std::optional<double>& value, std::string& text) {
  if (!value) {
    text = right("-", 7);
    return {text, ui::fg(DarkGray)};
  }
  text = right(fmt_change(*value), 7);
  return {text, ui::fg(ui::sign_color(*value))};
}

// Formats one symbol row into texts (which the spans point into).
std::array<ui::Span, 10> symbol_cells(const SymbolRow& r, std::array<std::string, 10>& t) {
  t[0] = left(r.sym, 6);
  t[1] = right(fmt_price(r.last), 7);
  t[3] = right(fmt_volume(r.vol), 7);
  t[4] = right(r.rvol ? fmt_ratio(*r.rvol) : "-", 6);
  t[6] = right(fmt_price(r.hod), 7);
  t[7] = right(std::to_string(r.hodc), 6);
  t[8] = right(fmt_dollars(r.dvol), 7);
  t[9] = right(fmt_volume(r.vpm), 6);
  const term::Style rvol = ui::fg(!r.rvol ? DarkGray : *r.rvol >= 2.0 ? Cyan : White);
  return {ui::Span{t[0], sym_style()},
          {t[1], kPlain},
          change_cell(r.chg, t[2]),
          {t[3], kPlain},
          {t[4], rvol},
          change_cell(r.gap, t[5]),
          {t[6], kPlain},
          {t[7], ui::fg(r.hodc != 0 ? Yellow : DarkGray)},
          {t[8], kPlain},
          {t[9], kPlain}};
}

std::array<ui::Span, 6> after_hours_cells(const AhRow& r, std::array<std::string, 6>& t) {
  t[0] = left(r.sym, 6);
  t[1] = right(fmt_price(r.last), 7);
  t[3] = right(fmt_price(r.prev), 7);
  t[4] = right(fmt_volume(r.vol), 7);
  t[5] = right(fmt_dollars(r.dvol), 7);
  return {ui::Span{t[0], sym_style()},
          {t[1], kPlain},
          change_cell(r.chg, t[2]),
          {t[3], ui::fg(DarkGray)},
          {t[4], kPlain},
          {t[5], kPlain}};
}

void draw_tab_bar(const App& app, term::Buffer& frame, term::Rect area) {
  ui::LineWriter line(frame, area);
  auto label = [&](std::string_view text, const term::Style& style) {
    line.put("[", style).put(text, style).put("]", style);
  };
  for (std::size_t i = 0; i < TABS.size(); ++i) {
    if (i > 0) line.put(" ");
    label(TABS[i].label, i == app.tab ? term::Style{Black, White, term::ATTR_BOLD}
                                      : ui::fg(DarkGray));
  }
  line.put(" ");
  label("9:AH", app.tab == AH_TAB ? term::Style{Black, Cyan, term::ATTR_BOLD} : ui::fg(DarkGray));
  if (app.search_mode) {
    line.put("  ").put("Search: ", ui::fg(Yellow)).put(app.search_query, ui::fg(Yellow))
        .put("_", ui::fg(Yellow));
  } else if (!app.search_query.empty()) {
    line.put("  ").put("Filter: ", ui::fg(Cyan)).put(app.search_query, ui::fg(Cyan));
  }
}

// The header line, then the window of `rows` from `scroll` on, striped, as
// many as fit below the header; `cells` formats one row.
template <std::size_t N, class Row, class Cells>
void draw_rows(term::Buffer& frame, term::Rect strip, const std::array<std::string_view, N>& headers,
               const std::array<std::uint16_t, N>& widths, term::Color header_color,
               const std::vector<Row>& rows, std::uint64_t scroll, Cells cells) {
  term::Rect line{strip.x, strip.y, strip.width, 1};
  frame.set_style(line, ui::fg(header_color, term::ATTR_BOLD | term::ATTR_UNDERLINED));
  std::array<ui::Span, N> header_cells;
  for (std::size_t i = 0; i < N; ++i) header_cells[i] = {headers[i]};
  ui::draw_row(frame, line, widths, header_cells);

  const std::uint64_t count = rows.size();
  if (count == 0) return;
  // Rows past the end leave the last row alone at the top; the header takes one line.
  const std::uint64_t start = std::min(scroll, count - 1);
  const std::uint64_t end = std::min<std::uint64_t>(start + strip.height - 1, count);
  std::array<std::string, N> texts;
  for (std::uint64_t i = start; i < end; ++i) {
    ++line.y;
    const bool odd = (i - start) % 2 == 1;
    frame.set_style(line, {std::nullopt, odd ? term::colors::Stripe : term::colors::Default});
    ui::draw_row(frame, line, widths, cells(rows[i], texts));
  }
}

}  // namespace

void render_table(const App& app, term::Buffer& frame, term::Rect area) {
  ui::draw_box(frame, area);
  const term::Rect in = ui::inner(area);
  if (in.height < 4) return;
  const auto row_of = [&](std::uint16_t dy, std::uint16_t height) {
    return term::Rect{in.x, static_cast<std::uint16_t>(in.y + dy), in.width, height};
  };
  draw_tab_bar(app, frame, row_of(0, 1));
  const term::Rect strip = row_of(2, static_cast<std::uint16_t>(in.height - 3));
  const term::Rect footer = row_of(static_cast<std::uint16_t>(in.height - 1), 1);

  std::uint64_t count = 0;
  if (app.tab >= TABS.size()) {
    const std::vector<AhRow> rows = ah_view(app);
    count = rows.size();
    draw_rows(frame, strip, kAfterHoursHeaders, kAfterHoursWidths, Cyan, rows, app.scroll,
              after_hours_cells);
  } else {
    const std::vector<SymbolRow> rows = app.get_rows();
    count = rows.size();
    draw_rows(frame, strip, kSymbolHeaders, kSymbolWidths, White, rows, app.scroll, symbol_cells);
  }
  render_footer(app.scroll, count, frame, footer);
}

}  // namespace tickvane
