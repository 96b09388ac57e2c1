#pragma once
// A synthetic stock market that writes scanner feed messages (JSON text).
// Deterministic for a given seed, so soak and fault tests can replay a session.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace feedsim {

struct Stock {
  std::string sym;
  std::optional<std::string> name;
  std::optional<std::string> sector;
  double prev_close = 0;
  double open = 0;
  double last = 0;
  double hod = 0;
  std::uint32_t hodc = 0;
  std::int64_t vol = 0;
  std::optional<std::int64_t> avg_vol;  // none for recent listings: no relative volume
  std::optional<std::int64_t> float_shares;
  std::int64_t shares_out = 0;
  std::int64_t tc = 0;
  double dvol = 0;
  double volatility = 0;  // typical relative move per tick
};

class Market {
 public:
  static constexpr std::size_t MAX_SYMBOLS = 20000;

  // `symbols` from 1 to MAX_SYMBOLS.
  Market(std::size_t symbols, std::uint64_t seed);

  std::size_t size() const { return stocks_.size(); }
  const std::vector<Stock>& stocks() const { return stocks_; }

  // Every symbol as it stands.
  std::string snapshot_message() const;
  // Moves `count` randomly chosen symbols one tick (one simulated second) and
  // returns an update carrying just them.
  std::string update_message(std::size_t count);
  // The `count` best after-hours movers, best first.
  std::string afterhours_message(std::size_t count);
  static std::string ping_message();

 private:
  void tick(Stock& s);
  std::string symbols_message(const char* type, const std::vector<const Stock*>& stocks) const;

  std::vector<Stock> stocks_;
  std::mt19937_64 rng_;
  std::int64_t session_seconds_ = 30 * 60;  // the feed starts half an hour into the session
};

}  // namespace feedsim
