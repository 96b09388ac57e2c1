/*
 * Copies a line's cells between the frame buffer and a store indexed by the line's place in the
 * strip, giving them back just when the line would be drawn from equal values.
 */
#include "ui/kept_lines.hpp"

#include <algorithm>

namespace tickvane::ui {

// A line's cells sit side by side in the buffer.
bool KeptLines::restore_line(std::size_t place, const Drawn& drawn, term::Buffer& frame) const {
  if (place >= lines_.size() || lines_[place].drawn != drawn) return false;
  const std::vector<term::Cell>& cells = lines_[place].cells;
  std::copy(cells.begin(), cells.end(), &frame.at(drawn.line.x, drawn.line.y));
  return true;
}

void KeptLines::keep_line(std::size_t place, const Drawn& drawn, const term::Buffer& frame) {
  Line& line = at(place);
  line.drawn = drawn;
  const term::Cell* first = &frame.at(drawn.line.x, drawn.line.y);
  line.cells.assign(first, first + drawn.line.width);
}

}  // namespace tickvane::ui
