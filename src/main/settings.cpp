#include "main/settings.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

#include "base/error.hpp"
#include "base/utf8.hpp"
#include "feed/quic_url.hpp"
#include "feed/tls.hpp"
#include "feed/ws_url.hpp"
#include "main/feed_task.hpp"
#include "tickvane/version.hpp"

namespace tickvane::program {

std::optional<std::uint64_t> parse_max_rows(const std::string& text) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

namespace {

constexpr int USAGE_ERROR = 2;
constexpr int WRITE_ERROR = 1;
constexpr std::string_view API_KEY_OPTION = "--api-key";
const std::vector<std::string> THEMES{"auto", "dark", "light"};

ui::ThemeChoice theme_choice(const std::string& text) {
  if (text == "dark") return ui::ThemeChoice::Dark;
  if (text == "light") return ui::ThemeChoice::Light;
  return ui::ThemeChoice::Auto;
}
constexpr const char* API_KEY_FILE_OPTION = "--api-key-file";
constexpr const char* CA_FILE_OPTION = "--ca-file";

// CLI11 reads "--opt=" as "--opt" and then takes the next argument as the
// value. So that "--opt=" means the option with an empty value, such an
// argument is given this byte after the "=": no argument that reaches the
// parser holds it (they are valid UTF-8, and it never is), and every option
// drops it from its value again.
constexpr char EMPTY_VALUE_MARK = '\xFF';

std::string without_mark(std::string text) {
  text.erase(std::remove(text.begin(), text.end(), EMPTY_VALUE_MARK), text.end());
  return text;
}

CLI::Validator strict_max_rows() {
  return CLI::Validator(
      [](std::string& text) -> std::string {
        if (parse_max_rows(text)) return {};
        return "'" + text + "' is not a whole number from 0 to 18446744073709551615";
      },
      "", "");
}

struct Parser {
  CLI::App cli{"Terminal UI for Vantorlex market scanner", "tickvane"};
  Args args;
  std::string max_rows_text;
  std::string api_key;
  std::string api_key_file;
  std::string ca_file;
  CLI::Option* api_key_option = nullptr;
  std::string theme;
  CLI::Option* api_key_file_option = nullptr;
  CLI::Option* ca_file_option = nullptr;

  Parser() {
    cli.set_help_flag();  // re-added below so that it lists after the options
    const auto once = CLI::MultiOptionPolicy::Throw;
    cli.add_option("--url", args.url, "WebSocket URL (vantorlex-api or direct quotemill)")
        ->type_name("URL")->default_val(DEFAULT_URL)->multi_option_policy(once);
    cli.add_option("--max-rows", max_rows_text)
        ->type_name("MAX_ROWS")->default_val("50")->check(strict_max_rows())
        ->multi_option_policy(once);
    cli.add_option("--protocol", args.protocol, "Transport protocol: \"ws\" or \"quic\"")
        ->type_name("PROTOCOL")->default_val("ws")->multi_option_policy(once);
    cli.add_option("--quic-url", args.quic_url, "QUIC endpoint URL")
        ->type_name("QUIC_URL")->default_val(DEFAULT_QUIC_URL)->multi_option_policy(once);
    api_key_option = cli.add_option(std::string(API_KEY_OPTION), api_key,
                                    "API key for vantorlex-api authentication")
                         ->type_name("API_KEY")->multi_option_policy(once);
    api_key_file_option =
        cli.add_option(API_KEY_FILE_OPTION, api_key_file, "File whose first line is the API key")
            ->type_name("PATH")->multi_option_policy(once);
    ca_file_option =
        cli.add_option(CA_FILE_OPTION, ca_file, "PEM file of CA certificates to trust as well")
            ->type_name("PATH")->multi_option_policy(once);
    cli.add_option("--filter", args.filter,
                   "Start with this search line on every tab: conditions such as "
                   "\"last>1 vol>=1M\" and text (Esc clears it)")
        ->type_name("TEXT")->multi_option_policy(once);
    cli.add_option("--watch", args.watch,
                   "Start with these symbols, apart by commas, on the watch list, tab 0 "
                   "(AAPL,TSLA)")
        ->type_name("SYMBOLS")->multi_option_policy(once);
    cli.add_option("--theme", theme,
                   "Colours for a dark or a light background; auto asks the terminal")
        ->type_name("THEME")->default_val("auto")->check(CLI::IsMember(THEMES))
        ->multi_option_policy(once);
    for (CLI::Option* option : cli.get_options()) option->transform(without_mark);
    cli.add_flag("--alert", args.alert,
                 "Ring the bell when a symbol enters the first page of the tab")
        ->multi_option_policy(once);
    cli.set_help_flag("-h,--help", "Print help");
    cli.set_version_flag("-V,--version", std::string("tickvane ") + VERSION_TEXT, "Print version");
  }

  // The arguments with EMPTY_VALUE_MARK after every "--opt=" of an option
  // that takes a value.
  std::vector<std::string> marked(int argc, const char* const* argv) {
    std::vector<std::string> out(argv, argv + argc);
    for (std::string& arg : out) {
      if (arg.size() < 4 || arg.compare(0, 2, "--") != 0 || arg.back() != '=') continue;
      const CLI::Option* option = cli.get_option_no_throw(arg.substr(0, arg.size() - 1));
      if (option && option->get_type_size_max() > 0) arg += EMPTY_VALUE_MARK;
    }
    return out;
  }
};

// CLI11 only accepts UTF-8 text safely; anything else is a usage error of ours.
const char* first_non_utf8(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i)
    if (!is_valid_utf8(argv[i])) return argv[i];
  return nullptr;
}

// A URL that no attempt could ever use is a usage error now, not a feed that never opens.
// The rules are the feed's own, read without a lookup.
void check_urls(const Args& args) {
  if (auto ws = feed::parse_ws_url(args.url); !ws)
    throw CLI::ValidationError("--url", "'" + args.url + "': " + ws.error().message);
  if (feed_kind(args) != FeedKind::Quic) return;
  if (auto quic = feed::parse_quic_url(args.quic_url); !quic)
    throw CLI::ValidationError("--quic-url", "'" + args.quic_url + "': " + quic.error().message);
}

// Far above any real key or CA bundle; a device that never ends is refused, not read forever.
constexpr std::size_t KEY_FILE_LIMIT = 64 * 1024;
constexpr std::size_t CA_FILE_LIMIT = 16 * 1024 * 1024;

// The whole file, or why it cannot be read, as a usage error of `option`.
std::string read_file(const char* option, const std::string& path, std::size_t limit) {
  auto failed = [&](int cause) {
    return CLI::ValidationError(option, "cannot read '" + path + "': " + std::strerror(cause));
  };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw failed(errno);
  std::string text;
  char chunk[4096];
  for (;;) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int cause = errno;
      ::close(fd);
      throw failed(cause);
    }
    if (n == 0) break;
    text.append(chunk, static_cast<std::size_t>(n));
    if (text.size() > limit) {
      ::close(fd);
      throw CLI::ValidationError(option, "'" + path + "' is larger than " +
                                             std::to_string(limit / 1024) + " KiB");
    }
  }
  ::close(fd);
  return text;
}

// The key is the file's first line, less the line end and any blanks after it.
std::string key_from_file(const std::string& path) {
  std::string text = read_file(API_KEY_FILE_OPTION, path, KEY_FILE_LIMIT);
  text.erase(std::min(text.find('\n'), text.size()));
  text.erase(text.find_last_not_of(" \t\r") + 1);
  if (text.empty())
    throw CLI::ValidationError(API_KEY_FILE_OPTION, "'" + path + "' holds no key on its first line");
  if (!is_valid_utf8(text))
    throw CLI::ValidationError(API_KEY_FILE_OPTION, "the key in '" + path + "' is not UTF-8 text");
  return text;
}

// Both transports must be able to trust what the file holds.
std::string roots_from_file(const std::string& path) {
  std::string pem = read_file(CA_FILE_OPTION, path, CA_FILE_LIMIT);
  if (Status usable = feed::check_trust_pem(pem); !usable)
    throw CLI::ValidationError(CA_FILE_OPTION, "'" + path + "': " + usable.error().message);
  return pem;
}

// Help and version text goes to standard output, which may be a full disk or a
// closed pipe: as coreutils do, that is a failure, reported on `err`.
int write_text(std::ostream& out, std::ostream& err, const std::string& text, const char* what) {
  errno = 0;
  if (out << text << std::flush) return 0;
  const int cause = errno;
  const std::string message = std::string("Writing the ") + what + " failed";
  const Error error = cause != 0 ? Error(message, Error(std::strerror(cause))) : Error(message);
  err << "Error: " << error.describe() << "\n";
  return WRITE_ERROR;
}

}  // namespace

ParseOutcome parse_args(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  Parser p;
  try {
    if (first_non_utf8(argc, argv))
      throw CLI::ConversionError("an argument is not valid UTF-8");
    const std::vector<std::string> args = p.marked(argc, argv);
    std::vector<const char*> marked_argv;
    for (const std::string& arg : args) marked_argv.push_back(arg.c_str());
    p.cli.parse(static_cast<int>(marked_argv.size()), marked_argv.data());
    check_urls(p.args);
    if (p.api_key_option->count() > 0 && p.api_key_file_option->count() > 0)
      throw CLI::ValidationError(API_KEY_FILE_OPTION, "cannot be given with --api-key");
    if (p.api_key_option->count() > 0) p.args.api_key = p.api_key;
    if (p.api_key_file_option->count() > 0) p.args.api_key = key_from_file(p.api_key_file);
    if (p.ca_file_option->count() > 0) p.args.extra_roots_pem = roots_from_file(p.ca_file);
  } catch (const CLI::CallForHelp&) {
    return write_text(out, err, p.cli.help(), "help");
  } catch (const CLI::CallForVersion&) {
    return write_text(out, err, p.cli.version() + "\n", "version");
  } catch (const CLI::ParseError& e) {
    // Should this text fail to go out too, there is nowhere left to say so; the
    // status already tells of the failure.
    err << "error: " << without_mark(e.what()) << "\n" << "Usage: tickvane [OPTIONS]\n"
        << "For more information, try '--help'.\n";
    return USAGE_ERROR;
  }
  p.args.max_rows = *parse_max_rows(p.max_rows_text);
  p.args.theme = theme_choice(p.theme);
  return p.args;
}

void hide_api_key(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    char* value = nullptr;
    if (arg == API_KEY_OPTION && i + 1 < argc) {
      value = argv[++i];
    } else if (arg.starts_with(API_KEY_OPTION) && arg.size() > API_KEY_OPTION.size() &&
               arg[API_KEY_OPTION.size()] == '=') {
      value = argv[i] + API_KEY_OPTION.size() + 1;
    }
    if (value) std::memset(value, 'x', std::strlen(value));
  }
}

}  // namespace tickvane::program
