#pragma once
// The commands that change the view state: keys and mouse gestures through
// the table of bindings, each as an Action applied to App.
#include <cstddef>
#include <cstdint>

#include "base/key_event.hpp"
#include "core/app.hpp"
#include "core/bindings.hpp"

namespace tickvane::core {

// What the loop is to do after an action, beyond drawing the next frame.
enum class Effect {
  None,
  Quit,
  Suspend,  // give the terminal back and stop, until continued
  Repaint,  // draw every cell: the screen is not what was drawn
  Copied,   // put App::copied on the clipboard
  Retry,    // start the feed's next attempt now
  // The feed is open: if it is quiet (Connection::quiet), close it and start again at once.
  // Whether it is depends on the time, which the loop knows.
  Reconnect,
};

// The mode App is in, as the bindings name it.
std::uint8_t mode_of(const App& app);

// A page at the terminal's present size: the data rows the table shows (a
// page key moves by that many, and scrolling stops where the last row is at
// the bottom) and the lines the help takes when drawn at this width.
struct Page {
  std::size_t rows = 0;
  std::uint64_t help_lines = 0;
};

// Applies one action to App (lock held by the caller).
Effect apply(const Action& action, App& app, const Page& page);

// Applies one key by the bindings of the current mode. A key that came with
// Alt in search mode or in the help is Esc pressed just before it (terminals
// send the two as Alt+key when they come close together): the mode's Esc
// acts, then the key in the mode that leaves.
Effect handle_key(const KeyEvent& key, App& app, const Page& page);

// Applies one mouse gesture by the bindings of the current mode.
Effect handle_pointer(const Pointer& pointer, App& app, const Page& page);

}  // namespace tickvane::core
