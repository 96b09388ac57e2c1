#include "ui/frame.hpp"

#include <algorithm>
#include <string_view>
#include <utility>

#include "core/marks.hpp"
#include "core/tabs.hpp"
#include "ui/layout.hpp"

namespace tickvane::ui {

namespace {

// What a look takes under the lock: nothing else of the App is read.
struct Taken {
  FrameModel model;
  FrameLook look;
  TableDates dates;
  ListTaken list;
};

// The symbols of the current tab's first page of `places` rows, while alerts are on; none
// where the tab lists no symbols or the table has no room for rows.
std::optional<std::vector<std::string>> first_page(const core::App& app, const TableLayout& layout) {
  const core::TabDef* tab = core::tab_def(app.tab);
  if (!app.alert || layout.footer.height == 0 || !tab || tab->kind == core::TabKind::AfterHours)
    return std::nullopt;
  const std::vector<const core::SymbolRow*> rows = app.row_refs();
  const RowWindow window = row_window(0, rows.size(), layout.rows.height);
  std::vector<std::string> out;
  for (std::uint64_t i = window.start; i < window.end; ++i) out.push_back(rows[i]->sym);
  return out;
}

// Not inlined: the benchmarks count the instructions run under the lock as this function's.
[[gnu::noinline]] Taken take_frame(const core::AppHandle& app, term::Rect size,
                                   FeedClock::time_point now) {
  return app->read([&](const core::App& locked) {
    Taken out;
    out.model = frame_model(locked, size, now, &out.dates);
    // The count of the state in hand: the lock is held.
    out.look = FrameLook{app->changes(), feed_status_changes(locked.connection, now)};
    out.list = {locked.symbol_map.refills(), first_page(locked, screen_layout(size).table)};
    return out;
  });
}

bool shows(const ShownColumns& columns, core::Field key) {
  const auto shown = columns.shown();
  return std::any_of(shown.begin(), shown.end(), [&](const ColumnSpan& s) { return s.key == key; });
}

std::vector<std::string_view> syms_of(const std::vector<core::SymbolRow>& rows) {
  std::vector<std::string_view> out;
  out.reserve(rows.size());
  for (const core::SymbolRow& row : rows) out.push_back(row.sym);
  return out;
}

}  // namespace

FrameModel frame_model(const core::App& app, term::Rect size, FeedClock::time_point now,
                       TableDates* dates) {
  return {size, header_inputs(app, now), table_model(app, screen_layout(size).table, now, dates)};
}

TableHits draw_frame(const FrameModel& model, term::Buffer& frame, const FrameModel* before,
                     KeptRows* kept) {
  const ScreenLayout layout = screen_layout(model.size);
  if (!layout.compact) {
    render_summary(model.header, frame, layout.summary);
    return render_table(model.table, frame, layout.table, before ? &before->table : nullptr, kept);
  }
  render_summary_line(model.header, frame, layout.summary);
  TableHits hits = render_table(model.table, frame, layout.table, before ? &before->table : nullptr, kept);
  // The one header line has no border: the table's carries the endpoint.
  render_endpoint(model.header, frame, layout.table.box);
  return hits;
}

bool FrameKeeper::watch(FrameModel& model, TableDates& dates, const ListTaken& list,
                        FeedClock::time_point now) {
  TableModel& table = model.table;
  const std::size_t places = screen_layout(model.size).table.rows.height;
  core::ListKey key{table.tab,    table.search_query, table.scroll, places,
                    table.paused, table.body == TableModel::Body::Help, list.refills, table.order};
  if (table.body == TableModel::Body::Symbols) {
    view_.look(key, syms_of(table.symbols), now);
    for (std::size_t i = 0; i < table.symbols.size(); ++i) {
      const auto arrived = view_.since(table.symbols[i].sym, now);
      table.sides[i].marks.fresh = arrived.has_value();
      dates.marks_end = core::sooner(dates.marks_end, arrived, core::NEW_FOR, now);
    }
  } else {
    view_.forget();  // no rows of symbols on screen: the next ones start afresh
  }
  if (!list.first_page) {
    first_page_.forget();
    return false;
  }
  // The first page is the same list whatever the scroll, and the bell rings under the help too.
  key.first = 0;
  key.help_open = false;
  const std::vector<std::string_view> syms(list.first_page->begin(), list.first_page->end());
  return !first_page_.look(key, syms).empty() && bell_.ring(now);
}

FrameLook FrameKeeper::draw(const core::AppHandle& app, term::Screen& screen, term::Rect size,
                            FeedClock::time_point now) {
  Taken taken = take_frame(app, size, now);
  taken.look.bell = watch(taken.model, taken.dates, taken.list, now);
  taken.look.built = screen.must_repaint(size) || !last_ || taken.model != last_->model;
  if (taken.look.built) {
    DrawnFrame drawn{std::move(taken.model), {}};
    drawn.hits = draw_frame(drawn.model, screen.begin_frame(size), last_ ? &last_->model : nullptr,
                            &kept_);
    last_ = std::move(drawn);
    ++built_;
  } else {
    ++skipped_;
  }
  // A HOD@ text dates the frame only where its column is shown.
  const bool ago_shown = shows(last_->hits.columns, core::Field::HodAt);
  taken.look.stale_at = core::earlier(taken.look.stale_at, taken.dates.marks_end);
  if (ago_shown) taken.look.stale_at = core::earlier(taken.look.stale_at, taken.dates.ago_moves);
  return taken.look;
}

}  // namespace tickvane::ui
