#pragma once
// One whole frame: the summary header over the table region.
#include "core/app.hpp"
#include "ui/kept_lines.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::ui {

// Draws the frame into `frame`, a blank buffer whose area is the whole
// terminal (term::Screen::begin_frame gives one), under one hold of the App
// lock, and returns the change count (SharedApp::changes) of the state it shows. The caller
// writes it to the terminal afterwards. With `kept`, table lines whose
// record and place have not changed since the frame before are copied (the
// caller keeps it from frame to frame); the cells are the same either way.
std::uint64_t render_frame(const core::AppHandle& app, term::Buffer& frame,
                           KeptLines* kept = nullptr);

}  // namespace tickvane::ui
