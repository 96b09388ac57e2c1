#pragma once
// Key events as the terminal layer decodes them and the keyboard commands consume them.
#include <cstdint>

namespace tickvane {

enum class KeyCode {
  Char, Backspace, Enter, Up, Down, Left, Right, PageUp, PageDown,
  Home, End, Tab, BackTab, Delete, Insert, Esc, F, Null
};

enum Modifier : std::uint8_t {
  MOD_NONE = 0, MOD_SHIFT = 1, MOD_ALT = 2, MOD_CONTROL = 4, MOD_SUPER = 8
};

enum class KeyKind { Press, Repeat, Release };

struct KeyEvent {
  KeyCode code = KeyCode::Null;
  char32_t ch = 0;         // the character, when code is Char
  std::uint8_t fn = 0;     // the number, when code is F
  std::uint8_t mods = MOD_NONE;
  KeyKind kind = KeyKind::Press;

  bool operator==(const KeyEvent&) const = default;
};

inline KeyEvent char_key(char32_t c, std::uint8_t mods = MOD_NONE) {
  return KeyEvent{KeyCode::Char, c, 0, mods, KeyKind::Press};
}
inline KeyEvent code_key(KeyCode code, std::uint8_t mods = MOD_NONE) {
  return KeyEvent{code, 0, 0, mods, KeyKind::Press};
}

}  // namespace tickvane
