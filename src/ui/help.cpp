#include "ui/help.hpp"

#include <algorithm>

#include "core/help.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace tickvane::ui {

namespace {
constexpr std::string_view TITLE = "Help: Esc, q or ? closes it";
constexpr std::size_t KEY_CELLS = 22;  // the key column, before the words
}  // namespace

void render_help(std::uint64_t scroll, term::Buffer& frame, const TableLayout& layout) {
  const std::vector<core::HelpLine>& lines = core::help_lines();
  LineWriter(frame, layout.header).put(TITLE, look(Role::Header));
  const std::uint64_t start = row_window(scroll, lines.size(), layout.rows.height).start;
  term::Rect line{layout.rows.x, layout.rows.y, layout.rows.width, 1};
  for (std::uint64_t i = start; i < lines.size() && line.y < layout.rows.y + layout.rows.height;
       ++i, ++line.y) {
    const core::HelpLine& l = lines[static_cast<std::size_t>(i)];
    LineWriter out(frame, line);
    if (l.heading) {
      out.put(l.text, look(Role::Heading));
      continue;
    }
    out.put(" ").put(l.key, look(Role::KeyHint));
    out.pad(KEY_CELLS - std::min(KEY_CELLS - 1, term::display_width(l.key) + 1));
    out.put(l.text);
  }
}

}  // namespace tickvane::ui
