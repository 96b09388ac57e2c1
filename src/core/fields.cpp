#include "core/fields.hpp"

#include <bit>
#include <cmath>

#include "core/sym_key.hpp"

namespace tickvane::core {

namespace {

constexpr std::uint64_t SIGN_BIT = std::uint64_t{1} << 63;

// Unsigned order of the results is the numeric order of the values.
std::uint64_t ordered(std::int64_t value) { return static_cast<std::uint64_t>(value) ^ SIGN_BIT; }
std::uint64_t ordered(double value) {
  // Adding zero turns -0 into +0: equal values must get equal keys.
  const auto bits = std::bit_cast<std::uint64_t>(value + 0.0);
  return (bits & SIGN_BIT) != 0 ? ~bits : bits | SIGN_BIT;
}

std::optional<std::uint64_t> percent_key(const std::optional<double>& value, bool by_magnitude) {
  if (!value) return std::nullopt;
  return ordered(by_magnitude ? std::fabs(*value) : *value);
}

}  // namespace

std::uint64_t ordered_key(double value) { return ordered(value); }

std::optional<std::uint64_t> field_key(const SymbolRow& row, Field field, bool by_magnitude) {
  switch (field) {
    case Field::Sym: return sym_head(row.sym);
    case Field::Last: return ordered(row.last);
    case Field::Chg: return percent_key(row.chg, by_magnitude);
    case Field::Vol: return ordered(row.vol);
    case Field::RVol: return row.rvol ? std::optional(ordered(*row.rvol)) : std::nullopt;
    case Field::Gap: return percent_key(row.gap, by_magnitude);
    case Field::Hod: return ordered(row.hod);
    case Field::Hodc: return row.hodc;
    case Field::Dvol: return ordered(row.dvol);
    case Field::Vpm: return ordered(row.vpm);
    case Field::Tc: return ordered(row.tc);
    case Field::Mcap: return row.mcap ? std::optional(ordered(*row.mcap)) : std::nullopt;
    case Field::Float:
      return row.float_shares ? std::optional(ordered(*row.float_shares)) : std::nullopt;
    case Field::Prev:
    case Field::Sector:
    case Field::Name:
    case Field::HodAt:
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> field_key(const AhRow& row, Field field, bool by_magnitude) {
  switch (field) {
    case Field::Sym: return sym_head(row.sym);
    case Field::Last: return ordered(row.last);
    case Field::Chg: return percent_key(row.chg, by_magnitude);
    case Field::Prev: return ordered(row.prev);
    case Field::Vol: return ordered(row.vol);
    case Field::Dvol: return ordered(row.dvol);
    default: return std::nullopt;
  }
}

std::optional<double> field_value(const SymbolRow& row, Field field) {
  switch (field) {
    case Field::Last: return row.last;
    case Field::Chg: return row.chg;
    case Field::Vol: return static_cast<double>(row.vol);
    case Field::RVol: return row.rvol;
    case Field::Gap: return row.gap;
    case Field::Hod: return row.hod;
    case Field::Hodc: return static_cast<double>(row.hodc);
    case Field::Dvol: return row.dvol;
    case Field::Vpm: return static_cast<double>(row.vpm);
    case Field::Tc: return static_cast<double>(row.tc);
    case Field::Mcap: return row.mcap;
    case Field::Float:
      return row.float_shares ? std::optional(static_cast<double>(*row.float_shares)) : std::nullopt;
    default: return std::nullopt;
  }
}

std::optional<double> field_value(const AhRow& row, Field field) {
  switch (field) {
    case Field::Last: return row.last;
    case Field::Chg: return row.chg;
    case Field::Prev: return row.prev;
    case Field::Vol: return static_cast<double>(row.vol);
    case Field::Dvol: return row.dvol;
    default: return std::nullopt;
  }
}

}  // namespace tickvane::core
