#pragma once
// Decodes the bytes a terminal sends in raw mode into key, mouse and resize events.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "base/key_event.hpp"
#include "ui/term/background.hpp"

namespace tickvane::term {

enum class MouseKind : std::uint8_t { Down, Up, Drag, Moved, ScrollUp, ScrollDown, ScrollLeft, ScrollRight };
enum class MouseButton : std::uint8_t { Left, Middle, Right, None };

struct MouseEvent {
  MouseKind kind = MouseKind::Moved;
  MouseButton button = MouseButton::None;
  std::uint16_t column = 0, row = 0;  // 0-based
  std::uint8_t mods = MOD_NONE;
  bool operator==(const MouseEvent&) const = default;
};

struct ResizeEvent {
  std::uint16_t cols = 0, rows = 0;
  bool operator==(const ResizeEvent&) const = default;
};

// The screen's contents are unknown (the terminal was given back and taken
// again): the next frame draws every cell.
struct RepaintEvent {
  bool operator==(const RepaintEvent&) const = default;
};

using Event = std::variant<KeyEvent, MouseEvent, ResizeEvent, RepaintEvent>;

class InputDecoder {
 public:
  void feed(std::string_view bytes);

  // The next whole event. Bytes that may be the start of a longer sequence
  // wait for more; sequences that mean nothing to us are dropped whole, and
  // so are the strings terminals send as replies (OSC, DCS, APC, PM, SOS,
  // ended by ST or BEL).
  std::optional<Event> next();

  // How many device-status answers (ESC [ 0 n) next() has taken since the
  // last call; they are never events, nor are cursor position reports.
  unsigned take_answers() { return std::exchange(answers_, 0U); }
  // Likewise the device-attributes answers (ESC [ ? ... c).
  unsigned take_attributes() { return std::exchange(attributes_, 0U); }
  // The colour of the last background answer (OSC 11) next() has taken since
  // the last call; like every reply string, it is never an event.
  std::optional<Rgb> take_background() { return std::exchange(background_, std::nullopt); }

  // True when bytes wait for the rest of a sequence (only meaningful after
  // next() has returned nothing).
  bool pending() const { return pos_ < buf_.size(); }

  // No more bytes came in time: the waiting bytes are all there is. A lone
  // ESC is the Esc key, ESC and one more byte (such as "[", "O" or "P") is Alt
  // with that key; the rest of a cut-off sequence or string is dropped.
  std::optional<Event> expire();

 private:
  std::string buf_;
  std::size_t pos_ = 0;
  unsigned answers_ = 0;
  unsigned attributes_ = 0;
  std::optional<Rgb> background_;
};

}  // namespace tickvane::term
