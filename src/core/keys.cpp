/*
 * Turns one key into changes of App's tab, scroll and search state. handle_key chooses the handler
 * by search_mode, so while a query is being typed, letters such as j or q are text and not
 * commands. Switching tabs, starting or leaving a search and editing the query all put scroll back
 * to 0.
 */
#include "core/keys.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "core/tabs.hpp"
#include "base/utf8.hpp"

namespace tickvane::core {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares b with the room left above a, since a + b itself could wrap to a small number.
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

// Moves scroll down by step, but not past the last full page of the current tab.
// A scroll already past it (the rows shrank) drops back to it.
void scroll_down(App& app, std::uint64_t step, std::size_t page_size) {
  const std::size_t total = app.total_rows();
  // With 50 rows and a page of 20 the limit is 30, so scroll 25 plus 20 stops there. When all rows
  // fit it is 0, without an unsigned wrap.
  const std::uint64_t limit = total > page_size ? total - page_size : 0;
  app.scroll = std::min(saturating_add(app.scroll, step), limit);
}

void scroll_up(App& app, std::uint64_t step) {
  // Scroll is unsigned, so 3 less a step of 20 must become 0 here.
  app.scroll = app.scroll > step ? app.scroll - step : 0;
}

void leave_search(App& app) {
  app.search_mode = false;
  app.search_query.clear();
  app.scroll = 0;
}

bool normal_key(const KeyEvent& key, App& app, std::size_t page_size) {
  switch (key.code) {
    case KeyCode::Up:
      scroll_up(app, 1);
      return false;
    case KeyCode::Down:
      scroll_down(app, 1, page_size);
      return false;
    case KeyCode::PageUp:
      scroll_up(app, page_size);
      return false;
    case KeyCode::PageDown:
      scroll_down(app, page_size, page_size);
      return false;
    case KeyCode::Esc:
      leave_search(app);
      return false;
    case KeyCode::Char:
      break;
    default:
      return false;
  }
  if (const std::optional<std::size_t> tab = tab_of_key(key.ch)) {
    app.tab = *tab;
    app.scroll = 0;
  } else if (key.ch == U'k') {
    scroll_up(app, 1);
  } else if (key.ch == U'j') {
    scroll_down(app, 1, page_size);
  } else if (key.ch == U'/') {
    app.search_mode = true;
    app.search_query.clear();
    app.scroll = 0;
  }
  // A plain c does not quit; the control bit must be set, whatever other modifiers come with it.
  return key.ch == U'q' || (key.ch == U'c' && (key.mods & MOD_CONTROL) != 0);
}

void search_key(const KeyEvent& key, App& app) {
  switch (key.code) {
    case KeyCode::Char:
      append_utf8(app.search_query, key.ch);
      app.scroll = 0;
      break;
    case KeyCode::Backspace:
      pop_last_char(app.search_query);
      app.scroll = 0;
      break;
    case KeyCode::Enter:
      // Keeps the query and scroll, whereas Esc clears both.
      app.search_mode = false;
      break;
    case KeyCode::Esc:
      leave_search(app);
      break;
    default:
      break;
  }
}

}  // namespace

bool handle_key(const KeyEvent& key, App& app, std::size_t page_size) {
  if (app.search_mode) {
    search_key(key, app);
    return false;
  }
  return normal_key(key, app, page_size);
}

}  // namespace tickvane::core
