/*
 * Builds a random stock market from a seed and writes it out as JSON messages. The constructor
 * invents the stocks and their first half hour of trading, and after that update_message moves the
 * session clock and runs tick on the stocks it draws. Snapshots and updates share symbols_message,
 * which derives the relative figures when it writes; after-hours messages invent prices on top of
 * the last ones and leave the stocks as they are. Random draws come from the one generator rng_,
 * so the same seed replays the same text only if the same calls are made in the same order.
 */
#include "market.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string_view>
#include <unordered_set>

namespace feedsim {

namespace {

// Nouns are kept with their sector so that a generated company name agrees with the sector
// reported for it.
struct SectorWords {
  const char* sector;
  std::vector<const char*> nouns;
};

const std::vector<SectorWords> SECTORS = {
    {"Technology", {"Semiconductor", "Software", "Networks", "Systems", "Photonics", "Cloud"}},
    {"Health Care", {"Therapeutics", "Biosciences", "Pharma", "Medical", "Genomics"}},
    {"Financials", {"Bancorp", "Capital", "Financial", "Insurance", "Trust"}},
    {"Consumer Discretionary", {"Motors", "Apparel", "Brands", "Leisure", "Restaurants"}},
    {"Communication Services", {"Media", "Telecom", "Interactive", "Broadcasting"}},
    {"Industrials", {"Aerospace", "Logistics", "Machinery", "Industries", "Rail"}},
    {"Consumer Staples", {"Foods", "Beverages", "Grocers", "Household Products"}},
    {"Energy", {"Energy", "Petroleum", "Oil & Gas", "Midstream", "Drilling"}},
    {"Utilities", {"Power", "Utilities", "Water", "Electric"}},
    {"Real Estate", {"Realty", "Properties", "Land", "Residential"}},
    {"Materials", {"Chemicals", "Mining", "Steel", "Lithium", "Materials"}},
};

const std::array PREFIXES = {
    "Apex",     "Blue Ridge", "Cedar",  "Delta",     "Evergreen", "Falcon",  "Granite",
    "Harbor",   "Ironwood",   "Juniper", "Keystone", "Lumen",     "Meridian", "Northwind",
    "Orion",    "Pinnacle",   "Quantum", "Redwood",  "Summit",    "Titan",   "Unity",
    "Vertex",   "Westfield",  "Xenon",   "Yarrow",   "Zenith",    "Aurora",  "Beacon",
    "Cobalt",   "Crescent",   "Echo",    "Frontier", "Helix",     "Horizon", "Nimbus",
    "Polaris",  "Sierra",     "Silverline", "Sterling", "Tidewater", "Nováček", "Zürich",
    "Ålesund",  "Coeur d'Or", "Kyōto",   "São Vicente"};

const std::array SUFFIXES = {"Inc.", "Corp.", "Holdings", "Group", "Ltd.", "Co.", "plc", "SE"};

// to_chars ignores the locale, so the decimal separator is a point as JSON requires. It writes no
// terminating zero, hence the append up to r.ptr.
void append_number(std::string& out, double value, int decimals) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  out.append(buf, r.ptr);
}

void append_integer(std::string& out, std::int64_t value) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, r.ptr);
}

void append_string(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      static const char* hex = "0123456789abcdef";
      out += "\\u00";
      out += hex[(c >> 4) & 15];
      out += hex[c & 15];
    } else {
      out += c;
    }
  }
  out += '"';
}

// Writes the members of one JSON object, commas included.
class ObjectWriter {
 public:
  // The closing brace is written by the destructor, so the object is complete only once the writer
  // is gone. Used as a temporary, it ends with the full statement, before the caller appends the
  // next comma or bracket.
  explicit ObjectWriter(std::string& out) : out_(out) { out_ += '{'; }
  ~ObjectWriter() { out_ += '}'; }
  ObjectWriter& text(const char* key, const std::optional<std::string>& v) {
    name(key);
    if (v) append_string(out_, *v); else out_ += "null";
    return *this;
  }
  // An absent value still writes its key, with null, so the set of members is the same for every
  // row.
  ObjectWriter& number(const char* key, std::optional<double> v, int decimals) {
    name(key);
    if (v) append_number(out_, *v, decimals); else out_ += "null";
    return *this;
  }
  ObjectWriter& integer(const char* key, std::optional<std::int64_t> v) {
    name(key);
    if (v) append_integer(out_, *v); else out_ += "null";
    return *this;
  }

 private:
  void name(const char* key) {
    if (!first_) out_ += ',';
    first_ = false;
    append_string(out_, key);
    out_ += ':';
  }
  std::string& out_;
  bool first_ = true;
};

// Prices under 1 get four decimals so that small moves stay visible: 0.5 is written as 0.5000,
// 12.5 as 12.50.
int price_decimals(double price) { return price < 1 ? 4 : 2; }

// 110 against 100 gives 10. `before` must not be zero; the prices passed here are kept at 0.01 or
// more.
double percent_change(double now, double before) { return (now / before - 1) * 100; }

}  // namespace

// Each random draw shifts the ones after it, so adding, removing or reordering a draw changes the
// whole market that a seed produces.
Market::Market(std::size_t symbols, std::uint64_t seed) : rng_(seed) {
  if (symbols < 1 || symbols > MAX_SYMBOLS)
    throw std::invalid_argument("the number of symbols must be from 1 to 20000");
  std::uniform_real_distribution<double> unit(0, 1);
  // Spreads values evenly by ratio instead of by difference, so small ones are as well represented
  // as large ones: for 0.5 to 600 the median is about 17, not 300.
  auto log_uniform = [&](double lo, double hi) {
    return std::exp(std::log(lo) + unit(rng_) * (std::log(hi) - std::log(lo)));
  };
  // Returns a copy of the element, so picking from a temporary array is fine. The list must not be
  // empty, since its size is the divisor.
  auto pick = [&](const auto& list) { return list[rng_() % list.size()]; };
  auto chance = [&](double p) { return unit(rng_) < p; };

  std::unordered_set<std::string> taken;
  stocks_.reserve(symbols);
  while (stocks_.size() < symbols) {
    Stock s;
    const SectorWords& sector = pick(SECTORS);
    const std::string prefix = pick(PREFIXES);
    const std::string noun = pick(sector.nouns);
    // Tickers start with the company's initials, padded with random letters.
    auto letter = [&] { return static_cast<char>('A' + rng_() % 26); };
    // Works on the first byte only. A prefix such as Ålesund starts with a byte above 0x7F, so it
    // gets a random letter and the ticker stays ASCII.
    auto initial = [&](const std::string& word) {
      const auto c = static_cast<unsigned char>(word[0]);
      return c < 0x80 && std::isalpha(c) ? static_cast<char>(std::toupper(c)) : letter();
    };
    std::string sym{initial(prefix), initial(noun)};
    const std::size_t length = 1 + rng_() % 5;
    // Cuts the two initials to one when the length is 1; the loop below pads longer tickers.
    // "Cedar" and "Motors" give C, CM, or CM with up to three random letters.
    sym.resize(std::min<std::size_t>(sym.size(), length));
    while (sym.size() < length) sym += letter();
    if (chance(0.02)) sym += pick(std::array{".A", ".B", ".WS", ".U"});
    // A duplicate ticker drops the whole candidate and the loop draws a new one, so the market
    // ends up with exactly `symbols` distinct tickers.
    if (!taken.insert(sym).second) continue;
    s.sym = sym;
    if (!chance(0.02)) s.name = prefix + " " + noun + " " + pick(SUFFIXES);
    if (!chance(0.03)) s.sector = sector.sector;

    s.prev_close = log_uniform(0.5, 600);
    std::normal_distribution<double> small_gap(0, 0.015);
    double gap = small_gap(rng_);
    // About 5% of stocks gap up by 5 to 60%, and 3% of the rest gap down by 5 to 40%; the others
    // keep the small gap.
    if (chance(0.05)) gap = log_uniform(0.05, 0.6);
    else if (chance(0.03)) gap = -log_uniform(0.05, 0.4);
    s.open = std::max(0.01, s.prev_close * (1 + gap));
    // Cheap and gapping stocks move more: a previous close of 4 with no gap gives 0.003, and a gap
    // of 0.5 adds 0.01.
    s.volatility = 0.001 + 0.004 / std::sqrt(s.prev_close) + std::abs(gap) * 0.02;
    // The first half hour of trading: a drift from the open, a high above both, a few breaks.
    std::normal_distribution<double> drift(0, s.volatility * 30);
    s.last = std::max(0.01, s.open * std::exp(drift(rng_)));
    // Starts from the larger of open and last, so the high is never below either. The product of
    // two draws favours small margins, under 3%.
    s.hod = std::max(s.open, s.last) * (1 + 0.03 * unit(rng_) * unit(rng_));
    s.hodc = static_cast<std::uint32_t>(rng_() % (gap > 0.05 ? 25 : 6));

    const std::int64_t avg = static_cast<std::int64_t>(log_uniform(5e4, 5e7));
    // The average may be withheld from the row, but `avg` itself still sets today's volume below.
    if (!chance(0.03)) s.avg_vol = avg;
    const double activity = log_uniform(0.3, 3) * (1 + 20 * std::abs(gap));
    // Takes the elapsed share of a 23400-second session. At 1800 seconds that is 1/13, so an
    // average of 1,300,000 at activity 1 gives about 100,000 shares, and the next line counts 667
    // trades.
    s.vol = static_cast<std::int64_t>(avg * activity * session_seconds_ / 23400.0);
    s.tc = s.vol / 150 + 1;
    s.dvol = s.vol * (s.open + s.last) / 2;
    s.shares_out = static_cast<std::int64_t>(log_uniform(5e6, 5e9));
    if (chance(0.85)) s.float_shares = static_cast<std::int64_t>(s.shares_out * (0.5 + 0.45 * unit(rng_)));
    stocks_.push_back(std::move(s));
  }
}

// Multiplying by an exponential keeps the price positive, and the floor stops it at 0.01. At least
// 100 shares trade on each tick, so volume grows strictly.
void Market::tick(Stock& s) {
  std::normal_distribution<double> move(0, s.volatility);
  std::lognormal_distribution<double> size(0, 1);
  s.last = std::max(0.01, s.last * std::exp(move(rng_)));
  const double base = s.avg_vol.value_or(100000) / 23400.0;
  const auto traded = static_cast<std::int64_t>(std::max(100.0, base * size(rng_) * 100));
  s.vol += traded;
  s.tc += 1 + traded / 200;
  s.dvol += traded * s.last;
  // Only a price strictly above the old high counts as a new break, so hodc and hod change
  // together.
  if (s.last > s.hod) {
    s.hod = s.last;
    ++s.hodc;
  }
}

namespace {

void append_stock(std::string& out, const Stock& s, std::int64_t vpm, std::optional<double> rvol) {
  ObjectWriter(out)
      .text("sym", s.sym)
      .text("name", s.name)
      .number("last", s.last, price_decimals(s.last))
      .number("chg", percent_change(s.last, s.prev_close), 2)
      .integer("vol", s.vol)
      .number("rvol", rvol, 2)
      .integer("float", s.float_shares)
      .number("gap", percent_change(s.open, s.prev_close), 2)
      .number("hod", s.hod, price_decimals(s.hod))
      .integer("hodc", s.hodc)
      .number("dvol", s.dvol, 0)
      .number("mcap", s.last * s.shares_out, 0)
      .text("sector", s.sector)
      .integer("tc", s.tc)
      .integer("vpm", vpm);
}

}  // namespace

// `type` goes into the JSON without escaping, so it must be a plain word.
std::string Market::symbols_message(const char* type, const std::vector<const Stock*>& stocks) const {
  constexpr double SESSION_MINUTES = 390;
  const double minutes = std::max(1.0, session_seconds_ / 60.0);
  std::string out = R"({"type":")";
  out += type;
  out += R"(","symbols":[)";
  for (std::size_t i = 0; i < stocks.size(); ++i) {
    const Stock& s = *stocks[i];
    if (i) out += ',';
    std::optional<double> rvol;
    // Today's volume against an average day's volume by this time of day.
    if (s.avg_vol) rvol = s.vol / (*s.avg_vol * minutes / SESSION_MINUTES);
    append_stock(out, s, static_cast<std::int64_t>(s.vol / minutes), rvol);
  }
  out += "]}";
  return out;
}

std::string Market::snapshot_message() const {
  std::vector<const Stock*> all;
  all.reserve(stocks_.size());
  for (const auto& s : stocks_) all.push_back(&s);
  return symbols_message("snapshot", all);
}

std::string Market::update_message(std::size_t count) {
  // The clock moves once per call, whatever `count` is, and before the message is built, so rvol
  // and vpm use the new time.
  ++session_seconds_;
  std::vector<std::size_t> chosen;
  for (std::size_t i = 0; i < count; ++i) chosen.push_back(rng_() % stocks_.size());
  // Draws can repeat, and unique removes only neighbouring equals, so the sort must come first.
  // Each stock then ticks at most once per message, and the message may hold fewer than `count`
  // rows.
  std::sort(chosen.begin(), chosen.end());
  chosen.erase(std::unique(chosen.begin(), chosen.end()), chosen.end());
  std::vector<const Stock*> changed;
  for (auto i : chosen) {
    tick(stocks_[i]);
    // These pointers stay valid because stocks_ does not grow after construction.
    changed.push_back(&stocks_[i]);
  }
  return symbols_message("update", changed);
}

std::string Market::afterhours_message(std::size_t count) {
  struct Mover {
    const Stock* stock;
    double last, chg;
    std::int64_t vol;
  };
  std::uniform_real_distribution<double> rise(0.02, 0.4);
  std::vector<Mover> movers;
  for (std::size_t i = 0; i < std::min(count, stocks_.size()); ++i) {
    const Stock& s = stocks_[rng_() % stocks_.size()];
    // The rise of 2 to 40% is applied to a local price: a last of 10 with a rise of 0.25 gives
    // 12.5 and a chg of 25. The stock is untouched, but the draws still advance rng_ and so affect
    // later updates.
    const double last = s.last * (1 + rise(rng_));
    movers.push_back({&s, last, percent_change(last, s.last),
                      static_cast<std::int64_t>(1000 + rng_() % 2000000)});
  }
  std::sort(movers.begin(), movers.end(), [](const Mover& a, const Mover& b) { return a.chg > b.chg; });
  std::string out = R"({"type":"afterhours","symbols":[)";
  for (std::size_t i = 0; i < movers.size(); ++i) {
    const Mover& m = movers[i];
    if (i) out += ',';
    ObjectWriter(out)
        .text("sym", m.stock->sym)
        .text("name", m.stock->name)
        .number("last", m.last, price_decimals(m.last))
        .number("prev", m.stock->last, price_decimals(m.stock->last))
        .number("chg", m.chg, 2)
        .integer("vol", m.vol)
        .number("dvol", m.vol * m.last, 0);
  }
  out += "]}";
  return out;
}

std::string Market::ping_message() { return R"({"type":"ping"})"; }

}  // namespace feedsim
