#pragma once
// The keyboard commands that change the view state.
#include <cstddef>

#include "base/key_event.hpp"
#include "core/app.hpp"

namespace tickvane::core {

// Applies one key to App (lock held by the caller); true means quit.
// page_size is the number of data rows the table shows: a page key moves by
// that many, and scrolling stops where the last row is at the bottom.
bool handle_key(const KeyEvent& key, App& app, std::size_t page_size);

}  // namespace tickvane::core
