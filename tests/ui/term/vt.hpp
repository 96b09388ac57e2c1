#pragma once
// A tiny virtual terminal for tests: replays cursor moves (CUP, CHA), SGR and
// text the way xterm does, and notes anything it does not understand.
#include <string>
#include <string_view>
#include <vector>

#include "ui/term/buffer.hpp"

namespace tickvane::term::testing {

struct VtCell {
  std::string symbol = " ";
  int width = 1;  // 0: covered by the wide character to the left
  Color fg{};
  Color bg{};
  std::uint8_t attrs = ATTR_NONE;
};

class VirtualTerminal {
 public:
  VirtualTerminal(int cols, int rows);

  void feed(std::string_view bytes);

  const VtCell& at(int x, int y) const { return cells_[static_cast<std::size_t>(y * cols_ + x)]; }
  bool cursor_visible() const { return cursor_visible_; }
  // Unknown sequences, writes that wrapped or left the screen: a correct writer causes none.
  const std::vector<std::string>& problems() const { return problems_; }
  // Sets the pen as if some earlier program had left it so.
  void set_pen(Color fg, Color bg, std::uint8_t attrs);

 private:
  void csi(std::string_view params, char final_byte);
  void sgr(std::string_view params);
  bool ansi_colour(unsigned p);
  void print(std::string_view symbol, int width);
  void blank(int x, int y);

  int cols_, rows_;
  std::vector<VtCell> cells_;
  int cx_ = 0, cy_ = 0;
  bool wrap_pending_ = false;
  bool cursor_visible_ = true;
  VtCell pen_{};
  VtCell* last_ = nullptr;  // where zero-width marks go
  std::vector<std::string> problems_;
};

// The first difference between what the terminal shows and the buffer, or "".
std::string first_mismatch(const VirtualTerminal& vt, const Buffer& buf);

}  // namespace tickvane::term::testing
