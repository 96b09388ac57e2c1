#include "ui/term/writer.hpp"

#include <array>
#include <charconv>
#include <cstring>
#include <string_view>
#include <type_traits>

namespace tickvane::term {
namespace {

// The parameters of one SGR sequence, on the stack: a frame sets the pen
// dozens of times. The longest, attributes and two RGB colours, is
// "0;1;2;4;7;38;2;255;255;255;48;2;255;255;255" (43 bytes).
class Params {
 public:
  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {data_.data(), size_}; }

  Params& operator+=(char c) {
    data_[size_++] = c;
    return *this;
  }
  Params& operator+=(std::string_view text) {
    return append(text.data(), text.data() + text.size());
  }
  Params& append(const char* begin, const char* end) {
    std::memcpy(data_.data() + size_, begin, static_cast<std::size_t>(end - begin));
    size_ += static_cast<std::size_t>(end - begin);
    return *this;
  }

 private:
  std::array<char, 64> data_;
  std::size_t size_ = 0;
};

template <class Out>
void append_number(Out& out, unsigned n) {
  char digits[8];
  const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out.append(digits, end);
}

void append_param(Params& params, std::string_view p) {
  if (!params.empty()) params += ';';
  params += p;
}

// 38/48 select the foreground/background, 39/49 reset them; 30-37 and 40-47
// are the first eight palette entries, 90-97 and 100-107 the next eight.
void append_color(Params& params, const Color& c, bool foreground) {
  if (!params.empty()) params += ';';
  if (c.kind == ColorKind::Ansi) {
    const bool bright = c.r >= 8;
    append_number(params, (foreground ? 30u : 40u) + (bright ? 60u : 0u) + (c.r & 7u));
    return;
  }
  params += foreground ? '3' : '4';
  switch (c.kind) {
    case ColorKind::Default:
      params += '9';
      return;
    case ColorKind::Indexed:
      params += "8;5;";
      append_number(params, c.r);
      return;
    case ColorKind::Ansi:
      return;  // sent above
    case ColorKind::Rgb:
      params += "8;2;";
      append_number(params, c.r);
      params += ';';
      append_number(params, c.g);
      params += ';';
      append_number(params, c.b);
      return;
  }
}

void append_attrs_on(Params& params, std::uint8_t attrs) {
  if (attrs & ATTR_BOLD) append_param(params, "1");
  if (attrs & ATTR_DIM) append_param(params, "2");
  if (attrs & ATTR_UNDERLINED) append_param(params, "4");
  if (attrs & ATTR_REVERSED) append_param(params, "7");
}

}  // namespace

void Writer::diff(const Buffer& front, const Buffer& back, std::string& out) {
  draw(&front, back, out);
}

void Writer::full(const Buffer& back, std::string& out) { draw(nullptr, back, out); }

void Writer::forget() {
  cursor_x_ = cursor_y_ = UNKNOWN;
  pen_known_ = false;
}

void Writer::draw(const Buffer* front, const Buffer& back, std::string& out) {
  // Cells have no padding, so equal bytes are equal cells: most rows of a
  // frame are unchanged and cost one comparison.
  static_assert(std::has_unique_object_representations_v<Cell>);
  const Rect& area = back.area();
  const std::size_t row_bytes = sizeof(Cell) * area.width;
  for (std::uint16_t y = area.y; y < area.bottom(); ++y) {
    if (front && std::memcmp(&front->at(area.x, y), &back.at(area.x, y), row_bytes) == 0) continue;
    for (std::uint16_t x = area.x; x < area.right(); ++x) {
      const Cell& cell = back.at(x, y);
      // A covered cell is drawn by the wide character to its left.
      if (cell.width == 0) continue;
      if (front && front->at(x, y) == cell) continue;
      put(x, y, cell, area.right(), out);
    }
  }
}

void Writer::put(std::uint16_t x, std::uint16_t y, const Cell& cell, std::uint16_t screen_right,
                 std::string& out) {
  move_to(x, y, out);
  set_pen(Pen{cell.fg, cell.bg, cell.attrs}, out);
  out += cell.symbol();
  cursor_x_ = x + cell.width;
  // At the last column the cursor waits to wrap; where it stands then differs
  // between terminals, so the next cell is placed absolutely.
  if (cursor_x_ >= screen_right) cursor_x_ = cursor_y_ = UNKNOWN;
}

void Writer::move_to(std::uint16_t x, std::uint16_t y, std::string& out) {
  if (cursor_y_ == y && cursor_x_ == x) return;
  out += "\x1b[";
  if (cursor_y_ == y) {
    // Same row: CHA is always shorter than CUP.
    append_number(out, x + 1u);
    out += 'G';
  } else {
    append_number(out, y + 1u);
    out += ';';
    append_number(out, x + 1u);
    out += 'H';
  }
  cursor_x_ = x;
  cursor_y_ = y;
}

void Writer::set_pen(const Pen& pen, std::string& out) {
  if (pen_known_ && pen == pen_) return;

  // From scratch: reset, then everything that is not the default.
  Params fresh;
  fresh += '0';
  append_attrs_on(fresh, pen.attrs);
  if (pen.fg != Color{}) append_color(fresh, pen.fg, true);
  if (pen.bg != Color{}) append_color(fresh, pen.bg, false);

  Params params;
  if (pen_known_) {
    const std::uint8_t off = pen_.attrs & ~pen.attrs;
    std::uint8_t on = pen.attrs & ~pen_.attrs;
    // 22 ends bold and dim alike: whichever of the two stays is set again.
    constexpr std::uint8_t INTENSITY = ATTR_BOLD | ATTR_DIM;
    if (off & INTENSITY) {
      append_param(params, "22");
      on |= pen.attrs & INTENSITY;
    }
    if (off & ATTR_UNDERLINED) append_param(params, "24");
    if (off & ATTR_REVERSED) append_param(params, "27");
    append_attrs_on(params, on);
    if (pen.fg != pen_.fg) append_color(params, pen.fg, true);
    if (pen.bg != pen_.bg) append_color(params, pen.bg, false);
  }
  const Params& best = !pen_known_ || fresh.size() < params.size() ? fresh : params;
  out += "\x1b[";
  out += best.view();
  out += 'm';
  pen_ = pen;
  pen_known_ = true;
}

}  // namespace tickvane::term
