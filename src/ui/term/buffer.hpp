#pragma once
// A flat grid of styled cells: what one frame shows.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tickvane::term {

struct Rect {
  std::uint16_t x = 0, y = 0, width = 0, height = 0;

  std::uint32_t area() const { return std::uint32_t{width} * height; }
  std::uint16_t right() const { return static_cast<std::uint16_t>(x + width); }   // one past
  std::uint16_t bottom() const { return static_cast<std::uint16_t>(y + height); } // one past
  bool operator==(const Rect&) const = default;
};

// Indexed colours are sent in the 256-colour form; Ansi ones (0 to 15) in the
// forms that 8- and 16-colour terminals know (30-37 and 90-97, 40-47 and 100-107).
enum class ColorKind : std::uint8_t { Default, Indexed, Rgb, Ansi };

struct Color {
  ColorKind kind = ColorKind::Default;
  std::uint8_t r = 0, g = 0, b = 0;  // r holds the palette index when Indexed or Ansi

  static constexpr Color indexed(std::uint8_t n) { return {ColorKind::Indexed, n, 0, 0}; }
  static constexpr Color ansi(std::uint8_t n) { return {ColorKind::Ansi, n, 0, 0}; }
  static constexpr Color rgb(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    return {ColorKind::Rgb, r, g, b};
  }
  bool operator==(const Color&) const = default;
};

namespace colors {
inline constexpr Color Default{};
inline constexpr Color Black = Color::indexed(0);
inline constexpr Color Red = Color::indexed(1);
inline constexpr Color Green = Color::indexed(2);
inline constexpr Color Yellow = Color::indexed(3);
inline constexpr Color Cyan = Color::indexed(6);
inline constexpr Color DarkGray = Color::indexed(8);
inline constexpr Color White = Color::indexed(15);
inline constexpr Color Stripe = Color::rgb(20, 20, 28);  // odd table rows
}  // namespace colors

enum Attr : std::uint8_t {
  ATTR_NONE = 0, ATTR_BOLD = 1, ATTR_UNDERLINED = 2, ATTR_REVERSED = 4, ATTR_DIM = 8
};

// A patch: unset colours leave the cell's colour as it is; attributes are added.
struct Style {
  std::optional<Color> fg;
  std::optional<Color> bg;
  std::uint8_t add = ATTR_NONE;
  bool operator==(const Style&) const = default;
};

// One terminal cell. width 0 marks a cell covered by the wide character to its left.
struct Cell {
  std::array<char, 14> bytes{' '};
  std::uint8_t len = 1;
  std::uint8_t width = 1;
  Color fg{};
  Color bg{};
  std::uint8_t attrs = ATTR_NONE;

  std::string_view symbol() const { return {bytes.data(), len}; }
  void apply(const Style& style) {
    if (style.fg) fg = *style.fg;
    if (style.bg) bg = *style.bg;
    attrs |= style.add;
  }
  bool operator==(const Cell&) const = default;
};

// The cells set_string would fill with the text given room enough: controls
// take none, combining marks join the character before them.
std::size_t display_width(std::string_view utf8);

// What stands for the part of a text left out where it is shortened.
inline constexpr std::string_view ELLIPSIS = "…";

// The longest end of the text that fits in `cells` cells: whole characters,
// each with the combining marks after it.
std::string_view tail_within(std::string_view utf8, std::size_t cells);
// The longest front of the text that fits in `cells` cells: whole characters,
// each with the combining marks after it.
std::string_view head_within(std::string_view utf8, std::size_t cells);
// The text in at most `cells` cells: whole where it fits, else its front and the ellipsis.
std::string shortened(std::string_view utf8, std::size_t cells);

class Buffer {
 public:
  Buffer() = default;
  explicit Buffer(Rect area);

  const Rect& area() const { return area_; }
  Cell& at(std::uint16_t x, std::uint16_t y) { return cells_[index(x, y)]; }
  const Cell& at(std::uint16_t x, std::uint16_t y) const { return cells_[index(x, y)]; }
  const std::vector<Cell>& cells() const { return cells_; }

  // Every cell back to a blank with default colours.
  void reset();
  void resize(Rect area);

  // Writes text from (x, y) using at most max_width cells, never past the
  // buffer's right edge. Controls are skipped; a wide character that does not
  // fit whole is not written. Returns the number of cells used.
  std::uint16_t set_string(std::uint16_t x, std::uint16_t y, std::string_view utf8,
                           std::uint16_t max_width, const Style& style);
  // Writes the first character of `utf8` into every cell of r (clipped to the
  // buffer) that it fits whole, as set_string would one by one; a control writes nothing.
  void fill(Rect r, std::string_view utf8, const Style& style);
  // Patches the style of every cell of r (clipped to the buffer).
  void set_style(Rect r, const Style& style);

  // The characters of row y as text (for tests and debugging).
  std::string line_text(std::uint16_t y) const;

  bool operator==(const Buffer&) const = default;

 private:
  std::size_t index(std::uint16_t x, std::uint16_t y) const {
    return static_cast<std::size_t>(y - area_.y) * area_.width + static_cast<std::size_t>(x - area_.x);
  }
  // The part of r inside the buffer (empty, with no width or height, when none is).
  Rect clipped(Rect r) const;

  Rect area_{};
  std::vector<Cell> cells_;
};

}  // namespace tickvane::term
