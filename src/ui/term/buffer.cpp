#include "ui/term/buffer.hpp"

#include <utf8proc.h>

#include <algorithm>
#include <cstring>
#include <type_traits>

namespace tickvane::term {
namespace {

constexpr char32_t REPLACEMENT = 0xFFFD;

struct Decoded {
  char32_t cp;
  std::string_view bytes;  // what the cell shows
  std::size_t consumed;    // at least 1
};

// One code point from the front of text; a malformed byte becomes U+FFFD on its own.
Decoded decode_one(std::string_view text) {
  if (static_cast<unsigned char>(text[0]) < 0x80) return {static_cast<char32_t>(text[0]), text.substr(0, 1), 1};
  utf8proc_int32_t cp = 0;
  const auto n = utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                                  static_cast<utf8proc_ssize_t>(text.size()), &cp);
  if (n <= 0) return {REPLACEMENT, "\xEF\xBF\xBD", 1};
  const auto len = static_cast<std::size_t>(n);
  return {static_cast<char32_t>(cp), text.substr(0, len), len};
}

bool is_printable_ascii(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte >= 0x20 && byte < 0x7F;
}

struct CharClass {
  int width;
  bool control;
};

// Printable ASCII, most of every frame, skips the Unicode tables; the few
// other characters a frame draws hundreds of times (box lines, arrows, dots)
// are looked up once and then remembered.
CharClass classify(char32_t cp) {
  if (cp < 0x80) return {1, cp < 0x20 || cp == 0x7F};
  struct Memo {
    char32_t cp = 0;  // 0 is ASCII, never asked for here: an empty entry
    CharClass found{};
  };
  thread_local std::array<Memo, 64> memo;
  Memo& m = memo[cp % memo.size()];
  if (m.cp != cp) {
    const auto c = static_cast<utf8proc_int32_t>(cp);
    m = {cp, {utf8proc_charwidth(c), utf8proc_category(c) == UTF8PROC_CATEGORY_CC}};
  }
  return m.found;
}

// The unused tail stays zeroed so that equal symbols compare equal.
void set_symbol(Cell& cell, std::string_view bytes, std::uint8_t width) {
  if (bytes.size() == 1) {
    cell.bytes = {bytes[0]};  // most cells: a couple of stores, no call
  } else {
    cell.bytes.fill('\0');
    if (!bytes.empty()) std::memcpy(cell.bytes.data(), bytes.data(), bytes.size());
  }
  cell.len = static_cast<std::uint8_t>(bytes.size());
  cell.width = width;
}

void make_blank(Cell& cell) { set_symbol(cell, " ", 1); }

// Writes one character of the given width at (x, y), which the caller has checked fits.
void put(Buffer& buf, std::uint16_t x, std::uint16_t y, std::string_view bytes,
         std::uint8_t width, const Style& style) {
  // A wide character whose right half we are about to cover loses its left half too.
  if (buf.at(x, y).width == 0 && x > buf.area().x) {
    make_blank(buf.at(static_cast<std::uint16_t>(x - 1), y));
  }
  Cell& lead = buf.at(x, y);
  set_symbol(lead, bytes, width);
  lead.apply(style);
  for (std::uint16_t i = 1; i < width; ++i) {
    Cell& covered = buf.at(static_cast<std::uint16_t>(x + i), y);
    covered = lead;
    set_symbol(covered, {}, 0);
  }
  // A covered cell just after us belonged to a wide character we overwrote.
  const unsigned next = x + width;
  if (next < buf.area().right() && buf.at(static_cast<std::uint16_t>(next), y).width == 0) {
    make_blank(buf.at(static_cast<std::uint16_t>(next), y));
  }
}

// The cells the code point at the front of text takes, and its length.
struct Measured {
  std::size_t cells;
  std::size_t consumed;
};

Measured measure_one(std::string_view text) {
  const Decoded d = decode_one(text);
  const CharClass c = classify(d.cp);
  return {c.control ? 0 : static_cast<std::size_t>(std::max(0, c.width)), d.consumed};
}

}  // namespace

std::size_t display_width(std::string_view utf8) {
  std::size_t width = 0;
  while (!utf8.empty()) {
    if (is_printable_ascii(utf8[0])) {  // most of what is measured: one cell, no decoding
      ++width;
      utf8.remove_prefix(1);
      continue;
    }
    const Measured m = measure_one(utf8);
    utf8.remove_prefix(m.consumed);
    width += m.cells;
  }
  return width;
}

std::string_view tail_within(std::string_view utf8, std::size_t cells) {
  std::size_t width = display_width(utf8);
  // Characters leave from the front, each with the zero-width marks after it.
  while (width > cells) {
    const Measured lead = measure_one(utf8);
    utf8.remove_prefix(lead.consumed);
    width -= lead.cells;
    while (!utf8.empty()) {
      const Measured next = measure_one(utf8);
      if (next.cells > 0) break;
      utf8.remove_prefix(next.consumed);
    }
  }
  return utf8;
}

std::string_view head_within(std::string_view utf8, std::size_t cells) {
  std::size_t used = 0, width = 0;
  while (used < utf8.size()) {
    const Measured next = measure_one(utf8.substr(used));
    if (width + next.cells > cells) break;
    width += next.cells;
    used += next.consumed;
  }
  return utf8.substr(0, used);
}

std::string shortened(std::string_view utf8, std::size_t cells) {
  if (display_width(utf8) <= cells) return std::string(utf8);
  if (cells == 0) return {};
  return std::string(head_within(utf8, cells - 1)) + std::string(ELLIPSIS);
}

Buffer::Buffer(Rect area) { resize(area); }

// A cell is a small odd-sized record that a plain fill copies member by
// member; copying ever larger runs of blanks lets memcpy do the work.
void Buffer::reset() {
  static_assert(std::is_trivially_copyable_v<Cell>);
  if (cells_.empty()) return;
  cells_[0] = Cell{};
  for (std::size_t done = 1; done < cells_.size(); done *= 2) {
    std::memcpy(&cells_[done], cells_.data(), std::min(done, cells_.size() - done) * sizeof(Cell));
  }
}

void Buffer::resize(Rect area) {
  area_ = area;
  cells_.assign(area.area(), Cell{});
}

std::uint16_t Buffer::set_string(std::uint16_t x, std::uint16_t y, std::string_view utf8,
                                 std::uint16_t max_width, const Style& style) {
  if (y < area_.y || y >= area_.bottom() || x < area_.x || x >= area_.right()) return 0;
  const unsigned limit = std::min<unsigned>(x + max_width, area_.right());
  unsigned col = x;
  Cell* last = nullptr;  // the cell written last, which zero-width marks join

  while (!utf8.empty()) {
    if (is_printable_ascii(utf8.front())) {
      // Most of every frame: one cell a byte, no decoding and no tables.
      if (col >= limit) break;
      put(*this, static_cast<std::uint16_t>(col), y, utf8.substr(0, 1), 1, style);
      last = &at(static_cast<std::uint16_t>(col), y);
      ++col;
      utf8.remove_prefix(1);
      continue;
    }
    const auto [cp, bytes, consumed] = decode_one(utf8);
    utf8.remove_prefix(consumed);
    const auto [width, control] = classify(cp);
    if (control) continue;

    if (width <= 0) {
      // Combining marks and joiners belong to the character before them.
      if (last && last->len + bytes.size() <= last->bytes.size()) {
        std::memcpy(last->bytes.data() + last->len, bytes.data(), bytes.size());
        last->len = static_cast<std::uint8_t>(last->len + bytes.size());
      }
      continue;
    }
    if (col + static_cast<unsigned>(width) > limit) break;
    put(*this, static_cast<std::uint16_t>(col), y, bytes, static_cast<std::uint8_t>(width), style);
    last = &at(static_cast<std::uint16_t>(col), y);
    col += static_cast<unsigned>(width);
  }
  return static_cast<std::uint16_t>(col - x);
}

void Buffer::fill(Rect r, std::string_view utf8, const Style& style) {
  if (utf8.empty()) return;
  const auto [cp, bytes, consumed] = decode_one(utf8);
  const auto [width, control] = classify(cp);
  if (control || width <= 0) return;
  const unsigned step = static_cast<unsigned>(width);
  const Rect c = clipped(r);
  for (unsigned y = c.y; y < c.bottom(); ++y) {
    for (unsigned x = c.x; x + step <= c.right(); x += step) {
      put(*this, static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y), bytes,
          static_cast<std::uint8_t>(width), style);
    }
  }
}

Rect Buffer::clipped(Rect r) const {
  const unsigned x0 = std::max(r.x, area_.x), y0 = std::max(r.y, area_.y);
  const unsigned x1 = std::min<unsigned>(r.x + r.width, area_.right());
  const unsigned y1 = std::min<unsigned>(r.y + r.height, area_.bottom());
  const auto x = static_cast<std::uint16_t>(x0), y = static_cast<std::uint16_t>(y0);
  if (x0 >= x1 || y0 >= y1) return {x, y, 0, 0};
  return {x, y, static_cast<std::uint16_t>(x1 - x0), static_cast<std::uint16_t>(y1 - y0)};
}

void Buffer::set_style(Rect r, const Style& style) {
  const Rect c = clipped(r);
  for (unsigned y = c.y; y < c.bottom(); ++y) {
    for (unsigned x = c.x; x < c.right(); ++x) {
      at(static_cast<std::uint16_t>(x), static_cast<std::uint16_t>(y)).apply(style);
    }
  }
}

std::string Buffer::line_text(std::uint16_t y) const {
  std::string out;
  if (y < area_.y || y >= area_.bottom()) return out;
  for (unsigned x = area_.x; x < area_.right(); ++x) {
    const Cell& c = at(static_cast<std::uint16_t>(x), y);
    if (c.width > 0) out += c.symbol();
  }
  return out;
}

}  // namespace tickvane::term
