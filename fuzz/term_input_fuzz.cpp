// The key and mouse decoder over arbitrary bytes cut into arbitrary pieces. Between
// pieces of noise the input builds mouse reports and cut-off sequences whose outcome
// is known, and checks that exactly that comes out.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "ui/term/input.hpp"

namespace {
using namespace tickvane;
using namespace tickvane::term;

void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

bool scalar_value(char32_t c) { return c < 0x110000 && (c < 0xD800 || c > 0xDFFF); }

void check_event(const Event& e) {
  if (auto* key = std::get_if<KeyEvent>(&e)) {
    if (key->code == KeyCode::Char) check(scalar_value(key->ch), "a key that is no character");
    if (key->code == KeyCode::F) check(key->fn >= 1 && key->fn <= 12, "no such function key");
  }
}

// Feeds `bytes` in pieces the input chooses, taking every event as it becomes whole.
std::vector<Event> feed_in_pieces(InputDecoder& d, FuzzedDataProvider& in, const std::string& bytes) {
  std::vector<Event> out;
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t n = in.ConsumeIntegralInRange<std::size_t>(1, bytes.size() - at);
    d.feed(std::string_view(bytes).substr(at, n));
    at += n;
    while (auto e = d.next()) {
      check_event(*e);
      out.push_back(std::move(*e));
    }
  }
  return out;
}

// After expire() nothing waits, whatever came before.
void drain(InputDecoder& d) {
  if (auto e = d.expire()) check_event(*e);
  check(!d.pending(), "bytes wait after expire()");
  check(!d.next().has_value(), "an event after expire()");
}

// A report in one of the three forms; the event it must give, if any.
std::pair<std::string, std::optional<MouseEvent>> mouse_report(FuzzedDataProvider& in) {
  const unsigned form = in.ConsumeIntegralInRange<unsigned>(0, 2);
  const unsigned b = in.ConsumeIntegralInRange<unsigned>(0, 127);
  const unsigned x = in.ConsumeIntegralInRange<unsigned>(1, form == 1 ? 223 : 65535);
  const unsigned y = in.ConsumeIntegralInRange<unsigned>(1, form == 1 ? 223 : 65535);
  std::string bytes;
  bool released = false;
  if (form == 0) {
    released = in.ConsumeBool();
    bytes = "\x1b[<" + std::to_string(b) + ";" + std::to_string(x) + ";" + std::to_string(y) +
            (released ? "m" : "M");
  } else if (form == 1) {
    bytes = {'\x1b', '[', 'M', static_cast<char>(b + 32), static_cast<char>(x + 32),
             static_cast<char>(y + 32)};
  } else {
    bytes = "\x1b[" + std::to_string(b + 32) + ";" + std::to_string(x) + ";" + std::to_string(y) + "M";
  }
  return {bytes, MouseEvent{.column = static_cast<std::uint16_t>(x - 1),
                            .row = static_cast<std::uint16_t>(y - 1)}};
}

void check_mouse(InputDecoder& d, FuzzedDataProvider& in) {
  const auto [bytes, want] = mouse_report(in);
  const auto events = feed_in_pieces(d, in, bytes);
  check(events.size() == 1, "a mouse report gave other than one event");
  const auto* m = std::get_if<MouseEvent>(&events[0]);
  check(m != nullptr, "a mouse report gave a key");
  check(m->column == want->column && m->row == want->row, "mouse position wrong");
  check(!d.pending(), "bytes of a mouse report left waiting");
}

// The start of a sequence: nothing comes out until expire(), which gives at most one key.
void check_cut_off(InputDecoder& d, FuzzedDataProvider& in) {
  static const char* const PREFIXES[] = {"\x1b",         "\x1b[",     "\x1bO",   "\x1b[1;5",
                                          "\x1b[<0;12;3", "\x1b[M",    "\x1b[M!", "\x1b[M!!",
                                          "\x1bO5",       "\x1b\xe2\x82", "\xf0\x9f\x98"};
  const std::string bytes = in.PickValueInArray(PREFIXES);
  check(feed_in_pieces(d, in, bytes).empty(), "a cut-off sequence gave an event");
  check(d.pending(), "a cut-off sequence was not kept");
  drain(d);
}

// Printable text alone is its characters, one key each, however it is cut.
void check_text(InputDecoder& d, FuzzedDataProvider& in) {
  const std::string text = in.ConsumeRandomLengthString(64);
  for (unsigned char c : text)
    if (c < 0x20 || c >= 0x7f) return;
  const auto events = feed_in_pieces(d, in, text);
  check(events.size() == text.size(), "printable text lost or gained keys");
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto* key = std::get_if<KeyEvent>(&events[i]);
    check(key && key->code == KeyCode::Char && key->ch == char32_t(text[i]) && key->mods == 0,
          "printable text decoded wrong");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider in(data, size);
  InputDecoder d;
  while (in.remaining_bytes() > 0) {
    switch (in.ConsumeIntegralInRange<int>(0, 3)) {
      case 0: {
        const std::string noise = in.ConsumeRandomLengthString(256);
        feed_in_pieces(d, in, noise);
        drain(d);
        break;
      }
      case 1: check_mouse(d, in); break;
      case 2: check_cut_off(d, in); break;
      default: check_text(d, in); break;
    }
  }
  drain(d);
  return 0;
}
