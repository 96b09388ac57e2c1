/*
 * Checks the generated messages by decoding them with the client's own decoder instead of
 * comparing text, except in the replay test. Each test builds its own market from a fixed seed, so
 * a failure repeats. Between them they cover full snapshots, updates, the after-hours order,
 * replay and the allowed range of sizes.
 */
#include "feedsim/market.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <stdexcept>

#include "base/utf8.hpp"
#include "core/ws_message.hpp"

namespace feedsim {
namespace {

// On a failure it records the error and returns an empty T, so the caller goes on; the size checks
// that follow in most tests then stop it.
template <class T>
T decode_as(const std::string& text) {
  auto message = tickvane::core::decode_ws_message(text);
  if (!message || !std::holds_alternative<T>(*message)) {
    ADD_FAILURE() << "not decoded as expected: " << text.substr(0, 300);
    return {};
  }
  return std::get<T>(std::move(*message));
}

TEST(Market, SnapshotHoldsEverySymbolOnceAsAValidMessage) {
  for (std::size_t n : {std::size_t{1}, std::size_t{37}, Market::MAX_SYMBOLS}) {
    SCOPED_TRACE(n);
    Market market(n, 7);
    auto snapshot = decode_as<tickvane::core::Snapshot>(market.snapshot_message());
    ASSERT_EQ(snapshot.symbols.size(), n);
    std::set<std::string> syms;
    for (const auto& row : snapshot.symbols) {
      syms.insert(row.sym);
      EXPECT_GT(row.last, 0);
      EXPECT_GE(row.hod, row.last);
      EXPECT_GE(row.vol, 0);
      if (row.name) {
        EXPECT_TRUE(tickvane::is_valid_utf8(*row.name));
      }
    }
    EXPECT_EQ(syms.size(), n);
  }
}

TEST(Market, UpdatesCarryChangedKnownSymbolsWithGrowingVolume) {
  Market market(500, 3);
  auto before = decode_as<tickvane::core::Snapshot>(market.snapshot_message());
  std::map<std::string, tickvane::core::SymbolRow> known;
  for (auto& row : before.symbols) known[row.sym] = row;
  for (int i = 0; i < 50; ++i) {
    auto update = decode_as<tickvane::core::Update>(market.update_message(10));
    ASSERT_FALSE(update.symbols.empty());
    // Repeated draws are merged, so an update may carry fewer than 10 rows.
    ASSERT_LE(update.symbols.size(), 10u);
    for (auto& row : update.symbols) {
      ASSERT_EQ(known.count(row.sym), 1u) << row.sym;
      // Strictly greater holds because a tick trades at least 100 shares; hodc may stay the same.
      EXPECT_GT(row.vol, known[row.sym].vol);
      EXPECT_GE(row.hodc, known[row.sym].hodc);
      known[row.sym] = row;
    }
  }
}

TEST(Market, AfterHoursListIsSortedByChange) {
  Market market(300, 5);
  auto list = decode_as<tickvane::core::AfterHoursGainers>(market.afterhours_message(20));
  ASSERT_EQ(list.symbols.size(), 20u);
  EXPECT_TRUE(std::is_sorted(list.symbols.begin(), list.symbols.end(),
                             [](const auto& a, const auto& b) { return a.chg > b.chg; }));
  decode_as<tickvane::core::Ping>(Market::ping_message());
}

TEST(Market, SameSeedReplaysTheSameSession) {
  Market a(200, 11), b(200, 11), c(200, 12);
  EXPECT_EQ(a.snapshot_message(), b.snapshot_message());
  // Both markets have made the same calls so far, so their generators are at the same point.
  EXPECT_EQ(a.update_message(5), b.update_message(5));
  EXPECT_NE(a.snapshot_message(), c.snapshot_message());
}

TEST(Market, RefusesSymbolCountsOutOfRange) {
  // The first test accepts 1 and MAX_SYMBOLS, so these two values lie just outside the range.
  EXPECT_THROW(Market(0, 1), std::invalid_argument);
  EXPECT_THROW(Market(Market::MAX_SYMBOLS + 1, 1), std::invalid_argument);
}

}  // namespace
}  // namespace feedsim
