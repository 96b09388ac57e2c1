#pragma once
// The table's lines from one frame to the next. A line of the rows strip
// whose record and place have not changed keeps its formatted cells, and,
// drawn in the same columns, its cells on screen, instead of being formatted
// and drawn again. What a line was made from is its key, held by value (the
// record's place in the symbol map and the map's version of it, the table,
// the line's rectangle and the columns shown), so a kept line is used only
// where making it again would give the same cells.
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/columns.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::ui {

class KeptLines {
 public:
  // The record a line shows.
  struct Record {
    const void* table = nullptr;  // whose cell rules format it
    std::size_t position = 0;     // the record's place in the symbol map
    std::uint64_t version = 0;    // SymbolMap::changed_at of that place
    bool operator==(const Record&) const = default;
  };
  // The line drawn for it.
  struct Drawn {
    Record record;
    term::Rect line{};
    ShownColumns columns;
    bool stale = false;  // drawn in DarkGray: the feed was down
    bool operator==(const Drawn&) const = default;
  };

  // The formatted cells kept for line `place` of the strip, when made from `record`.
  template <std::size_t N>
  bool restore_cells(std::size_t place, const Record& record, RowCells<N>& out) const {
    if (place >= lines_.size() || lines_[place].formatted != record) return false;
    std::copy(lines_[place].texts.begin(), lines_[place].texts.end(), out.begin());
    return true;
  }
  template <std::size_t N>
  void keep_cells(std::size_t place, const Record& record, const RowCells<N>& cells) {
    Line& line = at(place);
    line.formatted = record;
    line.texts.assign(cells.begin(), cells.end());
  }

  // Copies the cells kept for line `place` into `frame` when they were drawn
  // as `drawn`; false (and nothing copied) otherwise.
  bool restore_line(std::size_t place, const Drawn& drawn, term::Buffer& frame) const;
  // Keeps the cells of drawn.line in `frame`, just drawn as `drawn`.
  void keep_line(std::size_t place, const Drawn& drawn, const term::Buffer& frame);

 private:
  struct Line {
    std::optional<Record> formatted;
    std::vector<CellText> texts;
    std::optional<Drawn> drawn;
    std::vector<term::Cell> cells;
  };
  Line& at(std::size_t place) {
    if (place >= lines_.size()) lines_.resize(place + 1);
    return lines_[place];
  }
  std::vector<Line> lines_;
};

}  // namespace tickvane::ui
