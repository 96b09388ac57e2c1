/*
 * Two buffers trade places each frame: begin_frame clears one, render writes how it differs from
 * the other, and flush sends the bytes.
 */
#include "ui/term/screen.hpp"

#include <utility>

namespace tickvane::term {

Buffer& Screen::begin_frame(Rect size) {
  if (size != front_.area()) invalidate();
  // Checked apart from front_: after a resize, the swap hands back a buffer still at the old size.
  if (size != back_.area()) {
    back_.resize(size);
  } else {
    back_.reset();
  }
  return back_;
}

void Screen::render(std::string& out) {
  if (!cursor_hidden_) {
    out += "\x1b[?25l";  // a full-screen table shows no cursor
    cursor_hidden_ = true;
  }
  if (repaint_ || front_.area() != back_.area()) {
    writer_.full(back_, out);
    repaint_ = false;
  } else {
    writer_.diff(front_, back_, out);
  }
  std::swap(front_, back_);
}

Status Screen::flush(Terminal& terminal) {
  out_.clear();
  render(out_);
  auto status = terminal.write_frame(out_);
  if (!status) {
    // render has already swapped, so front_ holds a frame the terminal may have only in part.
    invalidate();
  }
  return status;
}

void Screen::invalidate() {
  repaint_ = true;
  cursor_hidden_ = false;  // e.g. a program run meanwhile showed it
  writer_.forget();
}

}  // namespace tickvane::term
