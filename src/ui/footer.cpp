#include "ui/footer.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "ui/styles.hpp"
#include "ui/widgets.hpp"

namespace tickvane {

void render_footer(std::uint64_t scroll, std::uint64_t count, term::Buffer& frame,
                   term::Rect area) {
  using term::colors::DarkGray;
  using term::colors::Yellow;
  // scroll may be anything up to the largest value: add one without wrapping.
  const std::uint64_t next =
      scroll == std::numeric_limits<std::uint64_t>::max() ? scroll : scroll + 1;
  const std::uint64_t position = std::min(next, count);
  ui::LineWriter(frame, area)
      .put("1-9", ui::fg(Yellow))
      .put(":tabs  ")
      .put("↑↓jk", ui::fg(Yellow))
      .put(":scroll  ")
      .put("PgUp/PgDn", ui::fg(Yellow))
      .put(":page  ")
      .put("/", ui::fg(Yellow))
      .put(":search  ")
      .put("Esc", ui::fg(Yellow))
      .put(":clear  ")
      .put("q", ui::fg(Yellow))
      .put(":quit  ")
      .put(std::to_string(position) + "/" + std::to_string(count), ui::fg(DarkGray));
}

}  // namespace tickvane
