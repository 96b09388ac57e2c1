#pragma once
// Turns one cell buffer into another on a real terminal with as few bytes as it can.
#include <cstdint>
#include <string>

#include "ui/term/buffer.hpp"

namespace tickvane::term {

class Writer {
 public:
  // Appends the bytes that change the screen from showing `front` to showing
  // `back` (both of the same area): changed cells only, nothing when equal.
  void diff(const Buffer& front, const Buffer& back, std::string& out);
  // Appends the bytes that draw every cell of `back`, whatever the screen showed.
  void full(const Buffer& back, std::string& out);
  // Forgets where the cursor is and which colours are active, e.g. after the
  // terminal was resized or a write failed; the next bytes set both afresh.
  void forget();

 private:
  struct Pen {
    Color fg{};
    Color bg{};
    std::uint8_t attrs = ATTR_NONE;
    bool operator==(const Pen&) const = default;
  };
  // Draws the cells of back that differ from *front, or all of them without a front.
  void draw(const Buffer* front, const Buffer& back, std::string& out);
  void put(std::uint16_t x, std::uint16_t y, const Cell& cell, std::uint16_t screen_right,
           std::string& out);
  void move_to(std::uint16_t x, std::uint16_t y, std::string& out);
  void set_pen(const Pen& pen, std::string& out);

  static constexpr int UNKNOWN = -1;
  int cursor_x_ = UNKNOWN;  // 0-based; unknown also after writing the last column
  int cursor_y_ = UNKNOWN;
  Pen pen_{};
  bool pen_known_ = false;
};

}  // namespace tickvane::term
