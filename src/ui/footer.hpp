#pragma once
// The key-help line at the bottom of the table box, with the scroll position.
#include <cstdint>

#include "ui/term/buffer.hpp"

namespace tickvane {

// scroll unclamped; count = rows of the current tab.
void render_footer(std::uint64_t scroll, std::uint64_t count, term::Buffer& frame,
                   term::Rect area);

}  // namespace tickvane
