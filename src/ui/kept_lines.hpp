#pragma once
// The table's lines from one frame to the next. A line of the rows strip
// whose record and place have not changed keeps its formatted cells, and,
// drawn in the same columns, its cells on screen, instead of being formatted
// and drawn again. What a line was made from is its key, held by value (the
// record's place in the symbol map and the map's version of it, the table,
// the line's rectangle and the columns shown), so a kept line is used only
// where making it again would give the same cells.
#include <algorithm>
#include <cstdint>
#include <optional>
#include <vector>

#include "ui/columns.hpp"
#include "ui/term/buffer.hpp"

namespace tickvane::ui {

// The cells of one line of the frame, kept with what they were drawn from:
// copied back only into the same rectangle, drawn from equal values.
template <class Key>
class KeptCells {
 public:
  // Copies the kept cells into `frame` at `line` when they were drawn there
  // from `key`; false (and nothing copied) otherwise.
  bool restore(const Key& key, term::Rect line, term::Buffer& frame) const {
    if (!key_ || line != line_ || *key_ != key) return false;
    std::copy(cells_.begin(), cells_.end(), &frame.at(line.x, line.y));  // side by side
    return true;
  }
  // Keeps the cells of `line` in `frame`, just drawn from `key`.
  void keep(const Key& key, term::Rect line, const term::Buffer& frame) {
    key_ = key;
    line_ = line;
    const term::Cell* first = &frame.at(line.x, line.y);
    cells_.assign(first, first + line.width);
  }

 private:
  std::optional<Key> key_;
  term::Rect line_{};
  std::vector<term::Cell> cells_;
};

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
  bool restore_line(std::size_t place, const Drawn& drawn, term::Buffer& frame) const {
    return place < lines_.size() && lines_[place].drawn.restore(drawn, drawn.line, frame);
  }
  // Keeps the cells of drawn.line in `frame`, just drawn as `drawn`.
  void keep_line(std::size_t place, const Drawn& drawn, const term::Buffer& frame) {
    at(place).drawn.keep(drawn, drawn.line, frame);
  }

 private:
  struct Line {
    std::optional<Record> formatted;
    std::vector<CellText> texts;
    KeptCells<Drawn> drawn;
  };
  Line& at(std::size_t place) {
    if (place >= lines_.size()) lines_.resize(place + 1);
    return lines_[place];
  }
  std::vector<Line> lines_;
};

}  // namespace tickvane::ui
