/*
 * Replays terminal output onto a grid of cells, so that a test can compare what a screen would
 * show with the buffer meant to be drawn. feed cuts the bytes into CSI sequences, which move the
 * cursor or change the pen, and characters, which print stores using the current pen. Input it
 * does not expect is noted in problems_, and the replay goes on where it can. first_mismatch then
 * checks the grid against a Buffer.
 */
#include "vt.hpp"

#include <utf8proc.h>

#include <charconv>
#include <vector>

namespace tickvane::term::testing {
namespace {

// "5;10" gives {5, 10}, ";7" gives {0, 7} and "" gives {0}, so the result has at least one entry.
// from_chars leaves value alone when it fails or overflows, so such a field also becomes 0.
std::vector<int> split_params(std::string_view params) {
  std::vector<int> out;
  std::size_t start = 0;
  while (true) {
    const auto end = params.find(';', start);
    const auto field = params.substr(start, end == std::string_view::npos ? end : end - start);
    int value = 0;  // an empty field means the default
    std::from_chars(field.data(), field.data() + field.size(), value);
    out.push_back(value);
    if (end == std::string_view::npos) return out;
    start = end + 1;
  }
}

}  // namespace

VirtualTerminal::VirtualTerminal(int cols, int rows)
    : cols_(cols), rows_(rows), cells_(static_cast<std::size_t>(cols * rows)) {}

void VirtualTerminal::set_pen(Color fg, Color bg, std::uint8_t attrs) {
  pen_.fg = fg;
  pen_.bg = bg;
  pen_.attrs = attrs;
}

void VirtualTerminal::feed(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (bytes[i] == '\x1b') {
      if (i + 1 >= bytes.size() || bytes[i + 1] != '[') {
        problems_.push_back("lone or non-CSI escape");
        ++i;
        continue;
      }
      std::size_t j = i + 2;
      while (j < bytes.size() && !(bytes[j] >= 0x40 && bytes[j] <= 0x7e)) ++j;
      // No partial sequence is kept between calls, so each one must arrive whole within a single
      // feed.
      if (j >= bytes.size()) {
        problems_.push_back("unterminated CSI");
        return;
      }
      csi(bytes.substr(i + 2, j - i - 2), bytes[j]);
      i = j + 1;
      continue;
    }
    utf8proc_int32_t cp = 0;
    const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(bytes.data() + i),
                                    static_cast<utf8proc_ssize_t>(bytes.size() - i), &cp);
    if (n <= 0) {
      problems_.push_back("malformed UTF-8");
      ++i;
      continue;
    }
    const auto symbol = bytes.substr(i, static_cast<std::size_t>(n));
    i += static_cast<std::size_t>(n);
    // Control characters neither move the cursor nor reach a cell: a newline is reported, not
    // obeyed.
    if (utf8proc_category(cp) == UTF8PROC_CATEGORY_CC) {
      problems_.push_back("control character " + std::to_string(cp));
      continue;
    }
    print(symbol, utf8proc_charwidth(cp));
  }
}

void VirtualTerminal::csi(std::string_view params, char final_byte) {
  if (!params.empty() && params[0] == '?') {
    if (params == "?25" && (final_byte == 'h' || final_byte == 'l')) {
      cursor_visible_ = final_byte == 'h';
    } else {
      problems_.push_back("private mode " + std::string(params) + final_byte);
    }
    return;
  }
  const auto p = split_params(params);
  // A missing or zero parameter counts as 1. Positions are 1-based with the row first, so "5;10"
  // with H gives cy_ 4 and cx_ 9; values past the edge are clamped to it.
  auto arg = [&](std::size_t k) { return k < p.size() && p[k] > 0 ? p[k] : 1; };
  switch (final_byte) {
    case 'H':
      cy_ = std::min(arg(0), rows_) - 1;
      cx_ = std::min(arg(1), cols_) - 1;
      // An explicit move cancels the pending wrap, and a zero-width mark that follows it has no
      // character to join.
      wrap_pending_ = false;
      last_ = nullptr;
      return;
    case 'G':
      cx_ = std::min(arg(0), cols_) - 1;
      wrap_pending_ = false;
      last_ = nullptr;
      return;
    case 'm':
      sgr(params);
      return;
    default:
      problems_.push_back("CSI " + std::string(params) + final_byte);
  }
}

// 30-37, 90-97 (foreground) and 40-47, 100-107 (background): the 16-colour forms.
bool VirtualTerminal::ansi_colour(unsigned p) {
  // Folds the bright codes onto the plain ones: 97 becomes 37 and gives foreground 7 + 8 = 15,
  // while 107 becomes 47 and gives background 15.
  const unsigned base = p >= 90 ? p - 60 : p;
  if (base < 30 || base > 47 || base == 38 || base == 39) return false;
  const auto index = static_cast<std::uint8_t>((base % 10) + (p >= 90 ? 8 : 0));
  (base < 40 ? pen_.fg : pen_.bg) = Color::ansi(index);
  return true;
}

void VirtualTerminal::sgr(std::string_view params) {
  // An empty list splits into a single 0, so a bare ESC[m resets the pen just as ESC[0m does.
  const auto p = split_params(params);
  for (std::size_t k = 0; k < p.size(); ++k) {
    switch (p[k]) {
      case 0: pen_ = VtCell{}; break;
      case 1: pen_.attrs |= ATTR_BOLD; break;
      case 2: pen_.attrs |= ATTR_DIM; break;
      case 4: pen_.attrs |= ATTR_UNDERLINED; break;
      case 7: pen_.attrs |= ATTR_REVERSED; break;
      case 22: pen_.attrs &= static_cast<std::uint8_t>(~(ATTR_BOLD | ATTR_DIM)); break;
      case 24: pen_.attrs &= static_cast<std::uint8_t>(~ATTR_UNDERLINED); break;
      case 27: pen_.attrs &= static_cast<std::uint8_t>(~ATTR_REVERSED); break;
      case 39: pen_.fg = Color{}; break;
      case 49: pen_.bg = Color{}; break;
      case 38:
      case 48: {
        Color& target = p[k] == 38 ? pen_.fg : pen_.bg;
        if (k + 2 < p.size() && p[k + 1] == 5) {
          target = Color::indexed(static_cast<std::uint8_t>(p[k + 2]));
          // Steps over the operands; otherwise "38;5;1" would go on to read 5 and 1 as codes of
          // their own, the 1 as bold.
          k += 2;
        } else if (k + 4 < p.size() && p[k + 1] == 2) {
          target = Color::rgb(static_cast<std::uint8_t>(p[k + 2]), static_cast<std::uint8_t>(p[k + 3]),
                              static_cast<std::uint8_t>(p[k + 4]));
          k += 4;
        } else {
          problems_.push_back("bad extended colour in SGR " + std::string(params));
          return;
        }
        break;
      }
      default:
        if (p[k] < 0 || !ansi_colour(static_cast<unsigned>(p[k]))) problems_.push_back("SGR " + std::to_string(p[k]));
    }
  }
}

void VirtualTerminal::blank(int x, int y) {
  VtCell& c = cells_[static_cast<std::size_t>(y * cols_ + x)];
  c.symbol = " ";
  c.width = 1;
}

void VirtualTerminal::print(std::string_view symbol, int width) {
  // A combining mark joins the character printed last, or is dropped if a cursor move has cleared
  // last_. The pointer stays valid between calls because cells_ is never resized.
  if (width <= 0) {
    if (last_) last_->symbol += symbol;
    return;
  }
  // Filling the last column only sets wrap_pending_. The wrap is carried out and reported when
  // another character comes without a move in between; on the bottom row it stays on that row, as
  // nothing scrolls.
  if (wrap_pending_) {
    problems_.push_back("text wrapped past the right edge");
    wrap_pending_ = false;
    cx_ = 0;
    if (++cy_ >= rows_) cy_ = rows_ - 1;
  }
  if (cx_ + width > cols_) {
    problems_.push_back("wide character at the right edge");
    return;
  }
  // xterm blanks the other half of a wide character that is partly overwritten.
  if (at(cx_, cy_).width == 0 && cx_ > 0) blank(cx_ - 1, cy_);
  const int after = cx_ + width;
  // With 日 on columns 4 and 5, an x printed at 4 blanks column 5 here, and an x printed at 5
  // blanks column 4 in the check above.
  if (after < cols_ && at(after, cy_).width == 0) blank(after, cy_);

  VtCell& lead = cells_[static_cast<std::size_t>(cy_ * cols_ + cx_)];
  lead = pen_;
  lead.symbol = std::string(symbol);
  lead.width = width;
  for (int k = 1; k < width; ++k) {
    VtCell& covered = cells_[static_cast<std::size_t>(cy_ * cols_ + cx_ + k)];
    covered = pen_;
    covered.symbol.clear();
    covered.width = 0;
  }
  last_ = &lead;
  if (after >= cols_) {
    cx_ = cols_ - 1;
    wrap_pending_ = true;
  } else {
    cx_ = after;
  }
}

std::string first_mismatch(const VirtualTerminal& vt, const Buffer& buf) {
  const Rect& a = buf.area();
  for (int y = a.y; y < a.bottom(); ++y) {
    for (int x = a.x; x < a.right(); ++x) {
      const Cell& want = buf.at(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y));
      const VtCell& got = vt.at(x, y);
      const std::string where = "cell (" + std::to_string(x) + "," + std::to_string(y) + ")";
      if (want.width != got.width) return where + ": width differs";
      // A covered cell has no glyph of its own, so its style is not compared.
      if (want.width == 0) continue;
      if (want.symbol() != got.symbol) {
        return where + ": shows '" + got.symbol + "', want '" + std::string(want.symbol()) + "'";
      }
      if (want.fg != got.fg || want.bg != got.bg || want.attrs != got.attrs) {
        return where + ": style differs";
      }
    }
  }
  return "";
}

}  // namespace tickvane::term::testing
