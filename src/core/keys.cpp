#include "core/keys.hpp"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>

#include "base/utf8.hpp"
#include "core/record_fields.hpp"
#include "core/tabs.hpp"
#include "core/text.hpp"
#include "core/watch.hpp"

namespace tickvane::core {

namespace {

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  // Compares b with the room left above a, since a + b itself could wrap to a small number.
  return b > std::numeric_limits<std::uint64_t>::max() - a
             ? std::numeric_limits<std::uint64_t>::max()
             : a + b;
}

std::uint64_t saturating_mul(std::uint64_t a, std::uint64_t b) {
  return a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a
             ? std::numeric_limits<std::uint64_t>::max()
             : a * b;
}

// What the scroll keys move: the help's lines, a symbol's box or the table's rows.
std::uint64_t& position_of(App& app) {
  if (app.help_open) return app.help_scroll;
  if (!app.record.empty()) return app.record_scroll;
  return app.scroll;
}

// The last position at which a page still ends on the last row.
std::uint64_t limit_of(std::uint64_t total, std::size_t page_size) {
  return total > page_size ? total - page_size : 0;
}

// The furthest the scroll keys go. A symbol's box is shorter than a page and
// its lines are counted where it is drawn: it may scroll to its last line,
// and draws that line no higher than its bottom.
std::uint64_t last_position(App& app, const Page& page) {
  if (app.help_open) return limit_of(page.help_lines, page.rows);
  if (!app.record.empty()) return RECORD_LABELS.size() - 1;
  return limit_of(app.total_rows(), page.rows);
}

// Moves down by step, but not past the last full page. A position already
// past it (the rows shrank) drops back to it.
void scroll_down(App& app, std::uint64_t step, const Page& page) {
  std::uint64_t& position = position_of(app);
  position = std::min(saturating_add(position, step), last_position(app, page));
}

void scroll_up(App& app, std::uint64_t step) {
  std::uint64_t& position = position_of(app);
  position = position > step ? position - step : 0;
}

void scroll_lines(App& app, std::int64_t lines, std::uint64_t per_line, const Page& page) {
  const std::uint64_t step = saturating_mul(
      lines < 0 ? 0 - static_cast<std::uint64_t>(lines) : static_cast<std::uint64_t>(lines), per_line);
  if (lines < 0)
    scroll_up(app, step);
  else
    scroll_down(app, step, page);
}

void leave_search(App& app) {
  app.search_mode = false;
  app.search_query.clear();
  app.scroll = 0;
}

void show_tab(App& app, std::size_t tab) {
  app.tab = tab;
  app.scroll = 0;
}

// The tab `step` places along the bar from the one shown, wrapping around,
// past those the bar does not show.
void step_tab(App& app, int step) {
  const auto n = static_cast<std::ptrdiff_t>(BAR_ORDER.size());
  const auto at = std::find(BAR_ORDER.begin(), BAR_ORDER.end(), app.tab) - BAR_ORDER.begin();
  for (std::ptrdiff_t i = at, tried = 0; tried < n; ++tried) {
    i = ((i + step) % n + n) % n;
    if (tab_shown(app, BAR_ORDER[static_cast<std::size_t>(i)])) {
      show_tab(app, BAR_ORDER[static_cast<std::size_t>(i)]);
      return;
    }
  }
}

// Orders the current tab so, from its first row.
void choose_order(App& app, std::optional<Order> order) {
  app.orders[app.tab] = order;
  app.scroll = 0;
}

void step_order(App& app, int step) {
  if (const TabDef* tab = tab_def(app.tab))
    choose_order(app, step_order(*tab, shown_order(app.orders, app.tab), step));
}

void hold_rows(App& app) {
  std::vector<std::string> held;
  if (tab_def(app.tab) && tab_def(app.tab)->kind == TabKind::AfterHours) {
    for (const AhRow* row : ah_refs(app)) held.push_back(row->sym);
  } else {
    for (const SymbolRow* row : app.row_refs()) held.push_back(row->sym);
  }
  app.held = std::move(held);
  app.paused = true;
}

void let_go(App& app) {
  app.paused = false;
  app.held.clear();
}

// Whether the market holds a record of this symbol, of either kind.
bool in_market(const App& app, std::string_view sym) {
  if (app.symbol_map.contains(sym)) return true;
  return std::any_of(app.ah_rows.begin(), app.ah_rows.end(),
                     [&](const AhRow& row) { return row.sym == sym; });
}

void open_record(App& app, std::string sym) {
  app.record = std::move(sym);
  app.record_scroll = 0;
}

Effect act_on(const Action& a, App& app, const Page& page) {
  switch (a.act) {
    case Act::SelectTab:
      if (a.n < 0 || !tab_shown(app, static_cast<std::size_t>(a.n))) break;
      // The tab shown already goes back to its own order.
      if (static_cast<std::uint64_t>(a.n) == app.tab) choose_order(app, std::nullopt);
      show_tab(app, static_cast<std::size_t>(a.n));
      break;
    case Act::NextTab:
      step_tab(app, 1);
      break;
    case Act::PrevTab:
      step_tab(app, -1);
      break;
    case Act::ScrollBy:
      scroll_lines(app, a.n, 1, page);
      break;
    case Act::PageBy:
      scroll_lines(app, a.n, page.rows, page);
      break;
    case Act::ToFirst:
      scroll_up(app, std::numeric_limits<std::uint64_t>::max());
      break;
    case Act::ToLast:
      position_of(app) = last_position(app, page);
      break;
    case Act::StartSearch:
      app.search_mode = true;
      app.search_query.clear();
      app.scroll = 0;
      break;
    case Act::ClearSearch:
      leave_search(app);
      break;
    case Act::KeepSearch:
      app.search_mode = false;
      if (std::string sym = to_upper_full(app.search_query); in_market(app, sym))
        open_record(app, std::move(sym));
      break;
    case Act::TypeChar:
      append_utf8(app.search_query, a.ch);
      app.scroll = 0;
      break;
    case Act::DeleteChar:
      pop_last_char(app.search_query);
      app.scroll = 0;
      break;
    case Act::OpenHelp:
      app.help_open = true;
      app.help_scroll = 0;
      break;
    case Act::CloseHelp:
      app.help_open = false;
      break;
    case Act::TogglePause:
      if (app.paused)
        let_go(app);
      else
        hold_rows(app);
      break;
    case Act::ToggleAlert:
      app.alert = !app.alert;
      break;
    case Act::CopySymbol:
      if (a.symbol.empty()) break;
      app.copied = a.symbol;
      return Effect::Copied;
    case Act::OrderNext:
      step_order(app, 1);
      break;
    case Act::OrderPrev:
      step_order(app, -1);
      break;
    case Act::ReverseOrder:
      if (const std::optional<Order> order = shown_order(app.orders, app.tab))
        choose_order(app, reversed(*order));
      break;
    case Act::OwnOrder:
      choose_order(app, std::nullopt);
      break;
    case Act::OrderBy:
      if (a.n >= 0 && a.n <= static_cast<std::int64_t>(Field::HodAt) && orders(static_cast<Field>(a.n)))
        choose_order(app, clicked_order(shown_order(app.orders, app.tab), static_cast<Field>(a.n)));
      break;
    case Act::OpenRecord:
      if (!a.symbol.empty()) open_record(app, std::string(a.symbol));
      break;
    case Act::CloseRecord:
      app.record.clear();
      break;
    case Act::ToggleWatch:
      toggle_watch(app, app.record);
      break;
    case Act::ForgetCopy:
      app.copied.clear();
      break;
    case Act::RetryNow:
      // A feed that waits has a next attempt to bring forward; an open one may be hung.
      switch (app.connection.phase) {
        case FeedPhase::waiting: return Effect::Retry;
        case FeedPhase::open: return Effect::Reconnect;
        case FeedPhase::connecting: return Effect::None;
      }
      return Effect::None;
    case Act::Quit:
      return Effect::Quit;
    case Act::Suspend:
      return Effect::Suspend;
    case Act::Repaint:
      return Effect::Repaint;
  }
  return Effect::None;
}

}  // namespace

std::uint8_t mode_of(const App& app) {
  if (app.help_open) return HELP;
  if (!app.record.empty()) return RECORD;
  return app.search_mode ? SEARCH : NORMAL;
}

Effect apply(const Action& action, App& app, const Page& page) {
  const std::size_t tab = app.tab;
  const bool search_mode = app.search_mode;
  const std::string query = app.search_query;
  const ChosenOrders orders = app.orders;
  const Effect effect = act_on(action, app, page);
  // Another tab, another search or another order shows other rows: the hold is over.
  if (app.paused && (app.tab != tab || app.search_query != query ||
                     app.search_mode != search_mode || app.orders != orders))
    let_go(app);
  return effect;
}

Effect handle_key(const KeyEvent& key, App& app, const Page& page) {
  if ((key.mods & MOD_ALT) != 0 && mode_of(app) != NORMAL) {
    const Effect esc = handle_key(code_key(KeyCode::Esc), app, page);
    KeyEvent plain = key;
    plain.mods &= static_cast<std::uint8_t>(~MOD_ALT);
    const Effect after = handle_key(plain, app, page);
    return after != Effect::None ? after : esc;
  }
  const std::optional<Action> action = key_action(key, mode_of(app));
  return action ? apply(*action, app, page) : Effect::None;
}

Effect handle_pointer(const Pointer& pointer, App& app, const Page& page) {
  const std::optional<Action> action = pointer_action(pointer, mode_of(app));
  return action ? apply(*action, app, page) : Effect::None;
}

}  // namespace tickvane::core
