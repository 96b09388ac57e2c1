#include "ui/term/input.hpp"

#include <utf8proc.h>

#include <array>
#include <charconv>

#include "ui/term/background.hpp"

namespace tickvane::term {
namespace {

constexpr char ESC = '\x1b';
// A sequence longer than this without its final byte is garbage, not a slow sender.
constexpr std::size_t MAX_SEQUENCE = 64;

struct Parsed {
  bool complete = false;  // false: the bytes so far may still grow into a sequence
  std::size_t used = 0;
  std::optional<Event> event;
  bool answer = false;  // the terminal's answer to a device-status request
  bool attributes = false;  // its answer to a device-attributes request
  std::optional<Rgb> background;  // its answer to the background question
};

const Parsed INCOMPLETE{};
Parsed done(std::size_t used, std::optional<Event> event = std::nullopt) {
  Parsed p;
  p.complete = true;
  p.used = used;
  p.event = std::move(event);
  return p;
}

std::uint8_t byte_at(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

// A C0 control or printable ASCII byte typed on its own.
KeyEvent single_byte_key(std::uint8_t b) {
  switch (b) {
    case 0: return char_key(U' ', MOD_CONTROL);
    case 8:
    case 127: return code_key(KeyCode::Backspace);
    case 9: return code_key(KeyCode::Tab);
    case 10:
    case 13: return code_key(KeyCode::Enter);
    default: break;
  }
  if (b <= 26) return char_key(U'a' + (b - 1), MOD_CONTROL);
  if (b >= 28 && b <= 31) return char_key(U"\\]^_"[b - 28], MOD_CONTROL);
  return char_key(b);
}

std::size_t utf8_length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

Parsed parse_utf8(std::string_view s) {
  const std::size_t len = utf8_length(byte_at(s, 0));
  if (len == 0) return done(1);  // a stray continuation or invalid lead byte
  for (std::size_t i = 1; i < len && i < s.size(); ++i) {
    if ((byte_at(s, i) & 0xC0) != 0x80) return done(1);
  }
  if (s.size() < len) return INCOMPLETE;
  utf8proc_int32_t cp = 0;
  if (utf8proc_iterate(reinterpret_cast<const utf8proc_uint8_t*>(s.data()),
                       static_cast<utf8proc_ssize_t>(len), &cp) != static_cast<utf8proc_ssize_t>(len)) {
    return done(1);  // overlong form or surrogate
  }
  return done(len, char_key(static_cast<char32_t>(cp)));
}

// The numeric fields of a parameter string; missing or empty fields are 0.
// Sub-parameters after ':' are ignored.
std::array<unsigned, 4> numbers(std::string_view params) {
  std::array<unsigned, 4> out{};
  std::size_t field = 0;
  for (std::size_t i = 0; i < params.size() && field < out.size();) {
    const char* begin = params.data() + i;
    const auto [ptr, ec] = std::from_chars(begin, params.data() + params.size(), out[field]);
    if (ec != std::errc{}) out[field] = 0;
    i = static_cast<std::size_t>(ptr - params.data());
    while (i < params.size() && params[i] != ';') ++i;
    ++field;
    ++i;
  }
  return out;
}

// The modifier parameter of xterm: 1 + a bit set in the order of our own flags.
std::uint8_t modifiers(unsigned param) {
  return param <= 1 ? std::uint8_t{MOD_NONE} : static_cast<std::uint8_t>((param - 1) & 0x0F);
}

std::optional<KeyCode> cursor_key(char final_byte) {
  switch (final_byte) {
    case 'A': return KeyCode::Up;
    case 'B': return KeyCode::Down;
    case 'C': return KeyCode::Right;
    case 'D': return KeyCode::Left;
    case 'H': return KeyCode::Home;
    case 'F': return KeyCode::End;
    default: return std::nullopt;
  }
}

std::optional<Event> function_key(std::uint8_t n, std::uint8_t mods) {
  KeyEvent key = code_key(KeyCode::F, mods);
  key.fn = n;
  return key;
}

// Cursor keys and F1-F4, shared by the CSI and SS3 forms.
std::optional<Event> letter_key(char final_byte, std::uint8_t mods) {
  if (auto code = cursor_key(final_byte)) return code_key(*code, mods);
  if (final_byte >= 'P' && final_byte <= 'S') {
    return function_key(static_cast<std::uint8_t>(final_byte - 'P' + 1), mods);
  }
  return std::nullopt;
}

// ESC [ n ~ keys.
std::optional<Event> tilde_key(unsigned n, std::uint8_t mods) {
  switch (n) {
    case 1:
    case 7: return code_key(KeyCode::Home, mods);
    case 2: return code_key(KeyCode::Insert, mods);
    case 3: return code_key(KeyCode::Delete, mods);
    case 4:
    case 8: return code_key(KeyCode::End, mods);
    case 5: return code_key(KeyCode::PageUp, mods);
    case 6: return code_key(KeyCode::PageDown, mods);
    default: break;
  }
  // F1-F12 skip the numbers 16 and 22.
  static constexpr std::array<std::uint8_t, 12> FN{11, 12, 13, 14, 15, 17, 18, 19, 20, 21, 23, 24};
  for (std::uint8_t i = 0; i < FN.size(); ++i) {
    if (FN[i] == n) return function_key(static_cast<std::uint8_t>(i + 1), mods);
  }
  return std::nullopt;
}

// The button byte shared by all three report forms (without X10's offset of 32).
Event mouse_event(unsigned code, unsigned x, unsigned y, bool released) {
  MouseEvent m;
  m.mods = static_cast<std::uint8_t>(((code & 4) ? MOD_SHIFT : 0) | ((code & 8) ? MOD_ALT : 0) |
                                     ((code & 16) ? MOD_CONTROL : 0));
  m.column = static_cast<std::uint16_t>(x > 0 ? x - 1 : 0);
  m.row = static_cast<std::uint16_t>(y > 0 ? y - 1 : 0);
  const unsigned low = code & 3;
  static constexpr MouseButton BUTTONS[] = {MouseButton::Left, MouseButton::Middle,
                                             MouseButton::Right, MouseButton::None};
  if (code & 64) {
    static constexpr MouseKind WHEEL[] = {MouseKind::ScrollUp, MouseKind::ScrollDown,
                                           MouseKind::ScrollLeft, MouseKind::ScrollRight};
    m.kind = WHEEL[low];
  } else if (code & 32) {
    m.kind = low == 3 ? MouseKind::Moved : MouseKind::Drag;
    m.button = BUTTONS[low];
  } else if (released || low == 3) {
    // Only the SGR form says which button went up.
    m.kind = MouseKind::Up;
    m.button = released ? BUTTONS[low] : MouseButton::None;
  } else {
    m.kind = MouseKind::Down;
    m.button = BUTTONS[low];
  }
  return m;
}

// ESC [ M b x y: the X10 form, each value as one byte offset by 32.
Parsed parse_x10_mouse(std::string_view s) {
  if (s.size() < 6) return INCOMPLETE;
  const unsigned b = byte_at(s, 3), x = byte_at(s, 4), y = byte_at(s, 5);
  if (b < 32 || x < 33 || y < 33) return done(6);
  return done(6, mouse_event(b - 32, x - 32, y - 32, false));
}

std::optional<Event> csi_event(std::string_view params, std::string_view intermediates, char final_byte) {
  if (!intermediates.empty()) return std::nullopt;
  if (!params.empty() && params[0] == '<') {
    if (final_byte != 'M' && final_byte != 'm') return std::nullopt;
    const auto n = numbers(params.substr(1));
    return mouse_event(n[0], n[1], n[2], final_byte == 'm');
  }
  if (!params.empty() && (params[0] < '0' || params[0] > ';')) return std::nullopt;  // private replies
  const auto n = numbers(params);
  if (final_byte == 'M') {
    // The urxvt form: decimal values, the button still offset by 32.
    if (n[0] < 32 || n[1] == 0 || n[2] == 0) return std::nullopt;
    return mouse_event(n[0] - 32, n[1], n[2], false);
  }
  const std::uint8_t mods = modifiers(n[1]);
  if (final_byte == '~') return tilde_key(n[0], mods);
  if (final_byte == 'Z') return code_key(KeyCode::BackTab, MOD_SHIFT | mods);
  return letter_key(final_byte, mods);
}

// ESC [ 0 n: "ready", the answer to a device-status request.
bool is_status_answer(std::string_view params, std::string_view intermediates, char final_byte) {
  return final_byte == 'n' && intermediates.empty() && params == "0";
}

// ESC [ ? ... c: the answer to a primary device-attributes request.
bool is_attributes_answer(std::string_view params, std::string_view intermediates, char final_byte) {
  return final_byte == 'c' && intermediates.empty() && params.starts_with('?');
}

// ESC [ row ; column R, a cursor position report. ESC [ 1 ; m R with a
// modifier parameter m (2 to 16) is F3 with modifiers, as xterm sends it.
bool is_cursor_report(std::string_view params, std::string_view intermediates, char final_byte) {
  const std::size_t semi = params.find(';');
  if (final_byte != 'R' || !intermediates.empty() || semi == std::string_view::npos) return false;
  if (params.find_first_not_of("0123456789;") != std::string_view::npos) return false;
  if (params.find(';', semi + 1) != std::string_view::npos) return false;
  const auto n = numbers(params);
  return !(n[0] == 1 && n[1] >= 2 && n[1] <= 16);
}

Parsed parse_csi(std::string_view s) {
  if (s.size() < 3) return INCOMPLETE;
  if (s[2] == 'M') return parse_x10_mouse(s);
  std::size_t i = 2;
  while (i < s.size() && byte_at(s, i) >= 0x30 && byte_at(s, i) <= 0x3F) ++i;
  const std::size_t params_end = i;
  while (i < s.size() && byte_at(s, i) >= 0x20 && byte_at(s, i) <= 0x2F) ++i;
  if (i == s.size()) return s.size() > MAX_SEQUENCE ? done(s.size()) : INCOMPLETE;
  const std::uint8_t final_byte = byte_at(s, i);
  // A byte that cannot end a sequence: drop what came before and read on from it.
  if (final_byte < 0x40 || final_byte > 0x7E) return done(i);
  const std::string_view params = s.substr(2, params_end - 2);
  const std::string_view intermediates = s.substr(params_end, i - params_end);
  const char last = static_cast<char>(final_byte);
  if (is_status_answer(params, intermediates, last)) {
    Parsed answer = done(i + 1);
    answer.answer = true;
    return answer;
  }
  if (is_attributes_answer(params, intermediates, last)) {
    Parsed answer = done(i + 1);
    answer.attributes = true;
    return answer;
  }
  if (is_cursor_report(params, intermediates, last)) return done(i + 1);
  return done(i + 1, csi_event(params, intermediates, last));
}

// ESC O x, with an optional modifier digit before x from some terminals.
Parsed parse_ss3(std::string_view s) {
  std::size_t i = 2;
  while (i < s.size() && i < 4 && s[i] >= '0' && s[i] <= '9') ++i;
  if (i == s.size()) return INCOMPLETE;
  if (byte_at(s, i) < 0x40 || byte_at(s, i) > 0x7E) return done(i);
  const auto mods = modifiers(numbers(s.substr(2, i - 2))[0]);
  return done(i + 1, letter_key(s[i], mods));
}

// ESC ] (OSC), ESC P (DCS), ESC _ (APC), ESC ^ (PM) and ESC X (SOS) open a
// string that runs to ST (ESC \\) or BEL: a terminal's reply to a query,
// never a key. An ESC followed by anything else also ends it, and starts what
// comes next.
bool opens_string(char c) { return c == ']' || c == 'P' || c == '_' || c == '^' || c == 'X'; }

// The string from s[0] whose body ends at `end` and which takes `used` bytes;
// an OSC 11 answer carries the background colour.
Parsed string_done(std::string_view s, std::size_t end, std::size_t used) {
  Parsed p = done(used);
  if (s[1] == ']') p.background = parse_background_answer(s.substr(2, end - 2));
  return p;
}

Parsed parse_string(std::string_view s) {
  for (std::size_t i = 2; i < s.size(); ++i) {
    if (s[i] == '\a') return string_done(s, i, i + 1);
    if (s[i] != ESC) continue;
    if (i + 1 == s.size()) return INCOMPLETE;
    return string_done(s, i, s[i + 1] == '\\' ? i + 2 : i);
  }
  return INCOMPLETE;
}

// ESC [ [ A to ESC [ [ E: F1 to F5 of the Linux console.
Parsed parse_linux_fn(std::string_view s) {
  if (s.size() < 4) return INCOMPLETE;
  if (s[3] >= 'A' && s[3] <= 'E') {
    return done(4, function_key(static_cast<std::uint8_t>(s[3] - 'A' + 1), MOD_NONE));
  }
  return done(byte_at(s, 3) >= 0x40 && byte_at(s, 3) <= 0x7E ? 4 : 3);  // another final byte: unknown
}

Parsed parse(std::string_view s);

Parsed parse_escape(std::string_view s) {
  if (s.size() < 2) return INCOMPLETE;
  if (opens_string(s[1])) return parse_string(s);
  if (s[1] == '[' && s.size() > 2 && s[2] == '[') return parse_linux_fn(s);
  if (s[1] == '[') return parse_csi(s);
  if (s[1] == 'O') return parse_ss3(s);
  if (s[1] == ESC) return done(1, code_key(KeyCode::Esc));
  // ESC before a key is how terminals send Alt.
  Parsed inner = parse(s.substr(1));
  if (!inner.complete) return INCOMPLETE;
  if (inner.event) {
    if (auto* key = std::get_if<KeyEvent>(&*inner.event)) key->mods |= MOD_ALT;
  }
  return done(inner.used + 1, std::move(inner.event));
}

Parsed parse(std::string_view s) {
  const std::uint8_t b = byte_at(s, 0);
  if (b == 0x1B) return parse_escape(s);
  if (b < 0x80) return done(1, single_byte_key(b));
  return parse_utf8(s);
}

}  // namespace

void InputDecoder::feed(std::string_view bytes) {
  if (pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  }
  buf_ += bytes;
}

std::optional<Event> InputDecoder::next() {
  while (pos_ < buf_.size()) {
    Parsed p = parse(std::string_view(buf_).substr(pos_));
    if (!p.complete) return std::nullopt;
    pos_ += p.used;
    answers_ += p.answer ? 1 : 0;
    attributes_ += p.attributes ? 1 : 0;
    if (p.background) background_ = p.background;
    if (p.event) return std::move(p.event);
  }
  return std::nullopt;
}

std::optional<Event> InputDecoder::expire() {
  const std::string_view rest = std::string_view(buf_).substr(pos_);
  std::optional<Event> event;
  if (rest == "\x1b") {
    event = code_key(KeyCode::Esc);
  } else if (rest.size() == 2 && rest[0] == ESC && byte_at(rest, 1) >= 0x20 && byte_at(rest, 1) < 0x7F) {
    event = char_key(static_cast<char32_t>(rest[1]), MOD_ALT);
  }
  buf_.clear();
  pos_ = 0;
  return event;
}

}  // namespace tickvane::term
