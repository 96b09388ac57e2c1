// Feed messages, decoded and applied one after another to one App. The input holds
// several messages separated by NUL bytes (which JSON text never contains raw).
// Each applied message is checked against a model of what it must do to App.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "base/utf8.hpp"
#include "core/ws_message.hpp"

#include "fuzz_check.hpp"

namespace {
using namespace tickvane;
using namespace tickvane::core;

using tickvane::fuzz::check;

// An absent value counts as finite: only a number that is there can be NaN or infinite.
bool finite(const std::optional<double>& v) { return !v || std::isfinite(*v); }

// The four plain numbers go straight to std::isfinite, the optional ones through finite().
bool values_finite(const SymbolRow& r) {
  return std::isfinite(r.last) && std::isfinite(r.hod) && std::isfinite(r.dvol) && finite(r.chg) &&
         finite(r.rvol) && finite(r.gap) && finite(r.mcap);
}

bool values_finite(const AhRow& r) {
  return std::isfinite(r.last) && std::isfinite(r.prev) && std::isfinite(r.chg) &&
         std::isfinite(r.dvol);
}

// Compares just the fields named here, so a new field of App that messages may touch has to be
// added or its changes go unseen.
bool same_state(const App& a, const App& b) {
  return a.symbol_map == b.symbol_map && a.ah_rows == b.ah_rows &&
         a.search_query == b.search_query && a.tab == b.tab && a.scroll == b.scroll &&
         a.max_rows == b.max_rows && a.connected() == b.connected() && a.search_mode == b.search_mode;
}

// What the message must turn `before` into: rows go in by their symbol, in array order.
App expected_after(const App& before, const WsMessage& message) {
  App want = before;
  auto insert_rows = [&](const std::vector<SymbolRow>& rows) {
    // insert_or_assign lets a later row replace an earlier one of the same symbol, so with two
    // rows for one symbol the last in the array stays.
    for (const SymbolRow& r : rows) want.symbol_map.insert_or_assign(SymbolRow(r), {});
  };
  if (auto* s = std::get_if<Snapshot>(&message)) {
    // A snapshot is the whole market, so symbols it lacks must go; an update leaves them in place.
    want.symbol_map.clear();
    insert_rows(s->symbols);
  } else if (auto* u = std::get_if<Update>(&message)) {
    insert_rows(u->symbols);
  } else if (auto* ah = std::get_if<AfterHoursGainers>(&message)) {
    want.ah_rows = ah->symbols;
  }
  // A message of none of these three kinds leaves the copy as it was, and so must change nothing
  // in App.
  return want;
}

void check_message(const AppHandle& shared, std::string_view text) {
  const App before = shared->with_lock([](App& a) { return a; });
  // The model takes its rows from this decoding, while apply_ws_message gets the raw text and has
  // to reach the same result by itself.
  const auto decoded = decode_ws_message(text);
  apply_ws_message(shared, text);
  const App after = shared->with_lock([](App& a) { return a; });

  if (!decoded) {
    check(same_state(before, after), "a rejected message changed App");
    return;
  }
  check(is_valid_utf8(text), "a message that is not UTF-8 was accepted");
  check(same_state(after, expected_after(before, *decoded)), "applied message differs from model");
  for (const SymbolRow& row : after.symbol_map) {
    // Compares addresses, not contents: the lookup must lead to this very record, so an equal
    // record elsewhere would not pass.
    check(after.symbol_map.find(row.sym) == &row, "a record is not found under its sym");
    check(values_finite(row), "a stored number is not finite");
  }
  for (const AhRow& row : after.ah_rows) check(values_finite(row), "a stored number is not finite");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The handle outlives the call and is reused, so the App is set anew below; otherwise a result
  // would depend on earlier inputs.
  static const AppHandle shared = make_shared_app(50);
  shared->with_lock([](App& a) {
    a = App(50);
    a.tab = 3;
    a.search_query = "AB";
  });
  std::string_view rest(reinterpret_cast<const char*>(data), size);
  for (;;) {
    const auto cut = rest.find('\0');
    // Without a NUL, cut is npos and substr takes all the rest. "a", NUL, "b" gives two messages;
    // empty input gives one empty message.
    check_message(shared, rest.substr(0, cut));
    if (cut == std::string_view::npos) break;
    rest.remove_prefix(cut + 1);
  }
  return 0;
}
