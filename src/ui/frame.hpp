#pragma once
// One whole frame: the summary header over the table region.
#include "core/app.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane {

// Clears `frame` (whose area is the whole terminal) and draws it under one
// hold of the App lock. The caller writes it to the terminal afterwards.
void draw_frame(const AppHandle& app, term::Buffer& frame);

}  // namespace tickvane
