#include "ui/frame.hpp"

#include <algorithm>

#include "ui/summary.hpp"
#include "ui/table.hpp"

namespace tickvane {

namespace {
constexpr std::uint16_t kHeaderLines = 6;
}

void draw_frame(const AppHandle& app, term::Buffer& frame) {
  const term::Rect all = frame.area();
  const auto header_lines = std::min(all.height, kHeaderLines);
  const term::Rect header{all.x, all.y, all.width, header_lines};
  const term::Rect table{all.x, static_cast<std::uint16_t>(all.y + header_lines), all.width,
                         static_cast<std::uint16_t>(all.height - header_lines)};
  app->with_lock([&](const App& locked) {
    render_summary(locked, frame, header);
    render_table(locked, frame, table);
  });
}

}  // namespace tickvane
