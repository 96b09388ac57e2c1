#pragma once
// The frame cycle: draw a whole frame into the back buffer, then write only
// what differs from the frame shown before.
#include <string>

#include "base/error.hpp"
#include "ui/term/buffer.hpp"
#include "ui/term/terminal.hpp"
#include "ui/term/writer.hpp"

namespace tickvane::term {

class Screen {
 public:
  // A blank buffer of `size` to draw the next frame into. A size other than
  // the last one repaints every cell at the next flush.
  Buffer& begin_frame(Rect size);

  // Appends the bytes that show the frame drawn since begin_frame, which then
  // counts as shown. The first frame also hides the cursor.
  void render(std::string& out);

  // Renders and writes the frame to the terminal (Terminal::write_frame);
  // nothing when unchanged. After a failed write the next frame is repainted
  // in full.
  Status flush(Terminal& terminal);

  // The screen's contents are unknown (something else wrote to it, or had
  // the terminal meanwhile): the next frame hides the cursor again and
  // repaints every cell.
  void invalidate();

  // True when the next frame at `size` repaints every cell: the first frame,
  // a new size, or after invalidate() or a failed write. Such a frame must be
  // drawn even if what it shows has not changed.
  bool must_repaint(Rect size) const { return repaint_ || size != front_.area(); }

 private:
  Buffer front_;
  Buffer back_;
  Writer writer_;
  bool repaint_ = true;
  bool cursor_hidden_ = false;
  std::string out_;
};

}  // namespace tickvane::term
