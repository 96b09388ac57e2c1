#pragma once
// App fixtures and reading a rendered buffer back in tests: the text of a line, and one
// letter per character for its colours or attributes, so that whole lines
// of styles compare at a glance.
#include <cstdint>
#include <string>

#include "core/app.hpp"
#include "ui/frame.hpp"
#include "ui/summary.hpp"
#include "ui/table.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::ui::testing {

// ' ' default, k Black, r Red, g Green, y Yellow, c Cyan, d DarkGray,
// w White, s the odd-row stripe, ? anything else.
inline char color_letter(const term::Color& c) {
  using namespace term::colors;
  if (c == Default) return ' ';
  if (c == Black) return 'k';
  if (c == Red) return 'r';
  if (c == Green) return 'g';
  if (c == Yellow) return 'y';
  if (c == Cyan) return 'c';
  if (c == DarkGray) return 'd';
  if (c == White) return 'w';
  if (c == Stripe) return 's';
  return '?';
}

// ' ' none, b bold, u underlined, B both.
inline char attr_letter(std::uint8_t a) {
  static const char letters[] = {' ', 'b', 'u', 'B'};
  return letters[a & 3];
}

// One letter per character of line y (cells covered by a wide character are skipped).
template <class Letter>
std::string line_letters(const term::Buffer& buf, std::uint16_t y, Letter letter) {
  std::string out;
  for (std::uint16_t x = buf.area().x; x < buf.area().right(); ++x) {
    const term::Cell& c = buf.at(x, y);
    if (c.width > 0) out += letter(c);
  }
  return out;
}

inline std::string fg_line(const term::Buffer& buf, std::uint16_t y) {
  return line_letters(buf, y, [](const term::Cell& c) { return color_letter(c.fg); });
}
inline std::string bg_line(const term::Buffer& buf, std::uint16_t y) {
  return line_letters(buf, y, [](const term::Cell& c) { return color_letter(c.bg); });
}
inline std::string attr_line(const term::Buffer& buf, std::uint16_t y) {
  return line_letters(buf, y, [](const term::Cell& c) { return attr_letter(c.attrs); });
}

// The text of line y with trailing blanks removed.
inline std::string trimmed(const term::Buffer& buf, std::uint16_t y) {
  std::string s = buf.line_text(y);
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The text of line y between the left and right border columns, trailing
// blanks removed.
inline std::string inside(const term::Buffer& buf, std::uint16_t y) {
  std::string s;
  for (std::uint16_t x = buf.area().x + 1; x + 1 < buf.area().right(); ++x) {
    const term::Cell& c = buf.at(x, y);
    if (c.width > 0) s += c.symbol();
  }
  s.erase(s.find_last_not_of(' ') + 1);
  return s;
}

// The time the tests' frames show.
inline constexpr core::FeedClock::time_point NOW{std::chrono::hours(100)};

// The table region alone, drawn over a whole buffer of this size: 0 border,
// 1 tab bar, 2 spacer, 3 table header, 4.. data rows, height-2 footer.
inline term::Buffer table_region(const core::App& app, std::uint16_t width, std::uint16_t height) {
  term::Buffer buf({0, 0, width, height});
  const TableLayout layout = table_layout(buf.area(), true);
  render_table(table_model(app, layout, NOW), buf, layout);
  return buf;
}

inline void put(core::App& app, core::SymbolRow row) {
  app.symbol_map.insert_or_assign(std::move(row), {});
}

// The whole frame the App shows at `now`, drawn into `frame` (a blank buffer
// of the terminal's size) as the program draws it: the model taken under the lock.
inline DrawnFrame render_frame(const core::AppHandle& app, term::Buffer& frame,
                               core::FeedClock::time_point now = NOW) {
  DrawnFrame drawn{app->read([&](const core::App& a) { return frame_model(a, frame.area(), now); }),
                   {}};
  drawn.hits = draw_frame(drawn.model, frame);
  return drawn;
}
inline DrawnFrame render_frame(const core::App& app, term::Buffer& frame,
                               core::FeedClock::time_point now = NOW) {
  DrawnFrame drawn{frame_model(app, frame.area(), now), {}};
  drawn.hits = draw_frame(drawn.model, frame);
  return drawn;
}

// Where the App's symbol box lies, drawn as the App holds it now.
inline term::Rect record_box_of(const core::App& app, const TableLayout& layout) {
  term::Buffer frame(layout.box);
  return render_table(table_model(app, layout, NOW), frame, layout).record_box;
}

// The table region the App shows, drawn as laid out.
inline TableHits table_of(const core::App& app, term::Buffer& frame, const TableLayout& layout) {
  return render_table(table_model(app, layout, NOW), frame, layout);
}

// The header alone, boxed or (short screens) on one line.
inline void summary_of(const core::App& app, term::Buffer& frame, term::Rect area,
                       core::FeedClock::time_point now = NOW) {
  render_summary(header_inputs(app, now), frame, area);
}
inline void summary_line_of(const core::App& app, term::Buffer& frame, term::Rect area,
                            core::FeedClock::time_point now = NOW) {
  render_summary_line(header_inputs(app, now), frame, area);
}

// The feed open with data just in (live), or the open connection just lost.
inline void set_live(core::App& app, bool live) {
  if (live) {
    app.connection.opened(NOW);
  } else {
    app.connection.ended(Error(ErrorKind::ended, ""), std::nullopt);
  }
}

}  // namespace tickvane::ui::testing
