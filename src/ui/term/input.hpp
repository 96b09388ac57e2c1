#pragma once
// Decodes the bytes a terminal sends in raw mode into key, mouse and resize events.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "base/key_event.hpp"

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

using Event = std::variant<KeyEvent, MouseEvent, ResizeEvent>;

class InputDecoder {
 public:
  void feed(std::string_view bytes);

  // The next whole event. Bytes that may be the start of a longer sequence
  // wait for more; sequences that mean nothing to us are dropped whole.
  std::optional<Event> next();

  // True when bytes wait for the rest of a sequence (only meaningful after
  // next() has returned nothing).
  bool pending() const { return pos_ < buf_.size(); }

  // No more bytes came in time: the waiting bytes are all there is. A lone
  // ESC is the Esc key, ESC "[" and ESC "O" are Alt+[ and Alt+O; the rest of
  // a cut-off sequence is dropped.
  std::optional<Event> expire();

 private:
  std::string buf_;
  std::size_t pos_ = 0;
};

}  // namespace tickvane::term
