#pragma once
// The command line: long options, the --alert flag, help and version.
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <variant>

#include "ui/theme.hpp"

namespace tickvane::program {

inline constexpr const char* DEFAULT_URL = "wss://scanner.vantorlex.com/api/ws/scanner";
inline constexpr const char* DEFAULT_QUIC_URL = "quic://scanner.vantorlex.com:4433";

struct Args {
  std::string url;
  std::uint64_t max_rows = 0;
  std::string protocol;
  std::string quic_url;
  std::optional<std::string> api_key;  // from --api-key or the first line of --api-key-file
  // The certificates of --ca-file (PEM), trusted beside the built-in roots; empty without it.
  std::string extra_roots_pem;
  // A search line every tab starts with, conditions and text (core/filter.hpp).
  std::string filter;
  // The watch list to start with: symbols apart by commas (core/watch.hpp).
  std::string watch;
  ui::ThemeChoice theme = ui::ThemeChoice::Auto;
  bool alert = false;
};

// Either the settings, or the exit status of a help, version or usage outcome
// whose text has already been written to out (help, version) or err (usage).
// A help or version text that cannot be written is reported on err, status 1.
using ParseOutcome = std::variant<Args, int>;

ParseOutcome parse_args(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

// Overwrites the value of every --api-key in the process's own argument memory
// (both "--api-key KEY" and "--api-key=KEY"), so that /proc/PID/cmdline, and ps
// with it, no longer show the key to other users. Call it once the arguments are
// parsed: the parsed settings hold their own copy.
void hide_api_key(int argc, char** argv);

// Strict unsigned 64-bit decimal: optional "+", then digits only, full range.
std::optional<std::uint64_t> parse_max_rows(const std::string& text);

}  // namespace tickvane::program
