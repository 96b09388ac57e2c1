#include "ui/help.hpp"

#include <algorithm>
#include <optional>

#include "ui/help_lines.hpp"
#include "ui/theme.hpp"
#include "ui/widgets.hpp"

namespace tickvane::ui {

namespace {

constexpr std::string_view TITLE = "Help: Esc, q or ? closes it";
constexpr std::size_t KEY_CELLS = 22;      // the key column, before the words
constexpr std::size_t COLUMN_GAP = 2;
constexpr std::size_t TWO_COLUMNS_FROM = 64;  // cells each column needs for two side by side

// The lines of `text` no wider than `width`, broken at spaces. A word wider
// than the width (none is, at the widths the help is drawn in) is cut.
std::vector<std::string_view> wrap(std::string_view text, std::size_t width) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    if (term::display_width(text) <= width) {
      out.push_back(text);
      break;
    }
    std::string_view head = term::head_within(text, width + 1);  // a space may end it
    const std::size_t space = head.rfind(' ');
    if (space != std::string_view::npos && space > 0) {
      head = text.substr(0, space);
    } else {
      head = term::head_within(text, std::max<std::size_t>(width, 1));
      if (head.empty()) head = text.substr(0, 1);
    }
    out.push_back(head);
    text.remove_prefix(head.size());
    text.remove_prefix(std::min(text.find_first_not_of(' '), text.size()));
  }
  return out;
}

// One entry laid out in a column of `width` cells from row 0: a heading across
// the column; keys from its second cell, the words in a column of their own.
// Keys that leave no blank before the words' column put the words below them.
struct Block {
  std::vector<HelpPiece> pieces;
  std::uint64_t rows = 0;
};

Block block_of(const HelpLine& line, std::size_t width) {
  Block b;
  auto put = [&](std::vector<std::string_view> lines, std::uint64_t row, std::size_t x,
                 HelpPiece::Kind kind) {
    for (std::string_view l : lines)
      b.pieces.push_back({row++, static_cast<std::uint16_t>(x), l, kind});
    b.rows = std::max(b.rows, row);
  };
  if (line.heading) {
    put(wrap(line.text, width), 0, 0, HelpPiece::Kind::Heading);
    return b;
  }
  const std::size_t key_cells = std::min(KEY_CELLS, width / 3);
  std::uint64_t text_row = 0;
  if (!line.key.empty()) {
    const std::vector<std::string_view> keys = wrap(line.key, width - 1);
    const bool beside = keys.size() == 1 && term::display_width(line.key) + 2 <= key_cells;
    put(keys, 0, 1, HelpPiece::Kind::Key);
    text_row = beside ? 0 : keys.size();
  }
  put(wrap(line.text, width - key_cells), text_row, key_cells, HelpPiece::Kind::Text);
  return b;
}

// Where the second column starts: the entry boundary that makes the taller
// column shortest, never right after a heading.
std::size_t split_of(const std::vector<Block>& blocks, const std::vector<HelpLine>& lines) {
  std::uint64_t total = 0;
  for (const Block& b : blocks) total += b.rows;
  std::size_t best = blocks.size();
  std::uint64_t best_rows = total, left = 0;
  for (std::size_t i = 0; i + 1 < blocks.size(); ++i) {
    left += blocks[i].rows;
    if (lines[i].heading) continue;
    const std::uint64_t taller = std::max(left, total - left);
    if (taller < best_rows) {
      best_rows = taller;
      best = i + 1;
    }
  }
  return best;
}

HelpLayout lay_out(std::size_t width) {
  const std::vector<HelpLine>& lines = help_lines();
  const bool two = width >= 2 * TWO_COLUMNS_FROM + COLUMN_GAP;
  HelpLayout out;
  out.column_width = static_cast<std::uint16_t>(two ? (width - COLUMN_GAP) / 2 : width);
  if (out.column_width < 2) return out;
  std::vector<Block> blocks;
  for (std::size_t i = 0; i < lines.size(); ++i) blocks.push_back(block_of(lines[i], out.column_width));
  const std::size_t second = two ? split_of(blocks, lines) : blocks.size();
  std::uint64_t row = 0;
  std::uint16_t x = 0;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i == second) {
      row = 0;
      x = static_cast<std::uint16_t>(out.column_width + COLUMN_GAP);
    }
    for (HelpPiece p : blocks[i].pieces) {
      p.row += row;
      p.x = static_cast<std::uint16_t>(p.x + x);
      out.pieces.push_back(p);
    }
    row += blocks[i].rows;
    out.rows = std::max(out.rows, row);
  }
  return out;
}

term::Style style_of(HelpPiece::Kind kind) {
  switch (kind) {
    case HelpPiece::Kind::Heading: return look(Role::Heading);
    case HelpPiece::Kind::Key: return look(Role::KeyHint);
    case HelpPiece::Kind::Text: break;
  }
  return {};
}

}  // namespace

const HelpLayout& help_layout(std::size_t width) {
  // Laid out again only when the width changes: the frame and the paging ask each time.
  thread_local std::optional<std::size_t> laid_for;
  thread_local HelpLayout last;
  if (laid_for != width) {
    last = lay_out(width);
    laid_for = width;
  }
  return last;
}

void render_help(std::uint64_t scroll, term::Buffer& frame, const TableLayout& layout) {
  LineWriter(frame, layout.header).put(TITLE, look(Role::Header));
  const term::Rect strip = layout.rows;
  const HelpLayout& help = help_layout(strip.width);
  const RowWindow window = row_window(scroll, help.rows, strip.height);
  for (const HelpPiece& p : help.pieces) {
    if (p.row < window.start || p.row >= window.end || p.x >= strip.width) continue;
    const term::Rect at{static_cast<std::uint16_t>(strip.x + p.x),
                        static_cast<std::uint16_t>(strip.y + (p.row - window.start)),
                        static_cast<std::uint16_t>(strip.width - p.x), 1};
    LineWriter(frame, at).put(p.text, style_of(p.kind));
  }
}

}  // namespace tickvane::ui
