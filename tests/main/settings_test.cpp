/*
 * Runs command lines through parse_args and checks the ParseOutcome that comes back: an Args with
 * the settings, or an int exit status. The tests expect 0 for help and version, 2 for a usage
 * error and 1 for output that cannot be written. Most go through parse, which adds the program
 * name and captures both streams. The tests of hide_api_key build a writable argv instead, because
 * that function writes over the arguments where they lie. Options that name a file get theirs from
 * TempFile, whose object has to live until the parse is over.
 */
#include "main/settings.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace tickvane::program {
namespace {

// What one call left behind. The texts are copied out of the streams, so they can still be read
// after parse has returned and its streams are gone.
struct ParseRun {
  ParseOutcome outcome;
  std::string out, err;
};

// Takes the arguments without the program name and puts one in front, since parsing starts at
// argv[1]. The list is taken by value so that it can be changed here and so that its strings live
// through the call.
ParseRun parse(std::vector<std::string> args) {
  args.insert(args.begin(), "tickvane");
  std::vector<const char*> argv;
  // The pointers refer to the buffers of the strings in args, so the insertion has to come first:
  // it moves the strings and would leave earlier pointers dangling.
  for (auto& a : args) argv.push_back(a.c_str());
  std::ostringstream out, err;
  // No null pointer ends this argv; the count alone bounds it.
  auto outcome = parse_args(static_cast<int>(argv.size()), argv.data(), out, err);
  return {std::move(outcome), out.str(), err.str()};
}

// What an empty command line gives. The key is absent here, which is not the same as an empty key,
// and nothing is written to the error stream.
TEST(Settings, DefaultsWithoutArguments) {
  ParseRun r = parse({});
  const Args& a = std::get<Args>(r.outcome);
  EXPECT_EQ(a.url, DEFAULT_URL);
  EXPECT_EQ(a.max_rows, 50u);
  EXPECT_EQ(a.protocol, "ws");
  EXPECT_EQ(a.quic_url, DEFAULT_QUIC_URL);
  EXPECT_FALSE(a.api_key.has_value());
  EXPECT_EQ(a.filter, "");
  EXPECT_FALSE(a.alert);
  EXPECT_TRUE(r.err.empty());
}

// Text options reach their fields byte for byte: the protocol keeps its capitals, the key its
// ampersand, blank and two-byte é, and an IPv6 host its brackets. Only the row count is converted,
// so "+7" becomes 7.
TEST(Settings, ValuesAreKeptUnchanged) {
  ParseRun r = parse({"--url=ws://h:1/x?y=1", "--protocol", "QUIC", "--quic-url", "quic://[::1]:9",
                 "--api-key", "a&b= c\xC3\xA9", "--max-rows", "+7"});
  const Args& a = std::get<Args>(r.outcome);
  EXPECT_EQ(a.url, "ws://h:1/x?y=1");
  EXPECT_EQ(a.protocol, "QUIC");
  EXPECT_EQ(a.quic_url, "quic://[::1]:9");
  EXPECT_EQ(a.api_key, std::optional<std::string>("a&b= c\xC3\xA9"));
  EXPECT_EQ(a.max_rows, 7u);
  EXPECT_EQ(std::get<Args>(parse({"--filter", "last>1 vol >= 1M tech"}).outcome).filter,
            "last>1 vol >= 1M tech");
  EXPECT_EQ(std::get<Args>(parse({"--filter="}).outcome).filter, "");
  // The watch list is held as typed here, neither split at the comma nor put in capitals.
  EXPECT_EQ(std::get<Args>(parse({"--watch", "aapl, TSLA"}).outcome).watch, "aapl, TSLA");
  EXPECT_FALSE(a.alert);
  EXPECT_TRUE(std::get<Args>(parse({"--alert"}).outcome).alert);
}

// An empty key in an argument of its own counts as given: the optional holds "" and is not
// nullopt.
TEST(Settings, EmptyApiKeyIsPresent) {
  ParseRun r = parse({"--api-key", ""});
  EXPECT_EQ(std::get<Args>(r.outcome).api_key, std::optional<std::string>(""));
}

// "--opt=" is that option with the empty value, never a request for the next
// argument; an empty --max-rows is still a usage error.
TEST(Settings, EmptyValueAfterEquals) {
  // One command line with the result it should give. Rows are filled from the left and may stop
  // early; what they leave out keeps the value that no arguments would give. A row that expects a
  // key therefore has to spell out the URL, the protocol and the QUIC URL before it.
  struct Case {
    std::vector<std::string> args;
    int status;  // -1: parsed into the fields below
    std::string url = DEFAULT_URL, protocol = "ws", quic_url = DEFAULT_QUIC_URL;
    std::optional<std::string> api_key = std::nullopt;
    std::uint64_t max_rows = 50;
  };
  const Case cases[] = {
      {{"--api-key="}, -1, DEFAULT_URL, "ws", DEFAULT_QUIC_URL, ""},
      {{"--api-key=", "--max-rows", "5"}, -1, DEFAULT_URL, "ws", DEFAULT_QUIC_URL, "", 5},
      {{"--api-key=", "--url", "ws://h/"}, -1, "ws://h/", "ws", DEFAULT_QUIC_URL, ""},
      {{"--protocol="}, -1, DEFAULT_URL, ""},
      {{"--url=ws://h:9/"}, -1, "ws://h:9/"},
      {{"--quic-url="}, -1, DEFAULT_URL, "ws", ""},
      {{"--protocol=", "--quic-url=", "--api-key="}, -1, DEFAULT_URL, "", "", ""},
      // An empty URL, or "=", is read as the value, and then refused as no URL.
      {{"--url="}, 2},
      {{"--url=="}, 2},
      {{"--api-key=k="}, -1, DEFAULT_URL, "ws", DEFAULT_QUIC_URL, "k="},
      {{"--max-rows=+7"}, -1, DEFAULT_URL, "ws", DEFAULT_QUIC_URL, std::nullopt, 7},
      {{"--api-key=", "--help"}, 0},
      {{"--max-rows="}, 2},
      {{"--max-rows=", "5"}, 2},
      {{"--url=", "--url="}, 2},
      {{"--url=", "x"}, 2},  // x is a positional argument, not the URL
  };
  // In the row "--api-key=", "--max-rows", "5" the key must come out empty and the count as 5. Had
  // the empty value made the parser take the next argument, "--max-rows" would have become the key
  // and "5" a stray argument.
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    ParseRun r = parse(c.args);
    // A row with a status has no fields to compare, because the outcome then holds the int and not
    // an Args.
    if (c.status >= 0) {
      ASSERT_TRUE(std::holds_alternative<int>(r.outcome)) << line;
      EXPECT_EQ(std::get<int>(r.outcome), c.status) << line;
      // The byte 0xFF occurs nowhere in valid UTF-8, so finding one would mean that something
      // other than text had got into the message.
      EXPECT_EQ(r.err.find('\xFF'), std::string::npos) << line;
      if (c.status == 0) {
        EXPECT_NE(r.out.find("Usage: tickvane"), std::string::npos) << line;
      }
      continue;
    }
    // std::get throws when the variant holds the other type. The assertion stops the test first
    // and prints the parser's own message.
    ASSERT_TRUE(std::holds_alternative<Args>(r.outcome)) << line << ": " << r.err;
    const Args& a = std::get<Args>(r.outcome);
    EXPECT_EQ(a.url, c.url) << line;
    EXPECT_EQ(a.protocol, c.protocol) << line;
    EXPECT_EQ(a.quic_url, c.quic_url) << line;
    EXPECT_EQ(a.api_key, c.api_key) << line;
    EXPECT_EQ(a.max_rows, c.max_rows) << line;
  }
}

// Settings that no attempt could ever use stop the program before the terminal is touched;
// a name that does not resolve is left to the feed, which says so on the screen.
TEST(Settings, UnusableUrlsAreUsageErrorsThatNameTheOption) {
  // The --url value is checked even when the protocol is quic, as the http row with quic shows,
  // while a bad --quic-url is refused only when quic is chosen. A host that does not resolve
  // passes, so parsing needs no name lookup to accept it. Ports run from 1 to 65535: 0 and 65536
  // are refused, 65535 is taken.
  struct Case {
    std::vector<std::string> args;
    const char* option;  // named on standard error; nullptr: accepted
    // An empty reason is found in any text, so such a row asks only that the option is named.
    const char* reason = "";
  } cases[] = {
      {{"--url", "http://scanner.example.com/api/ws/scanner"}, "--url", "ws or wss"},
      {{"--url", "scanner.example.com/api/ws/scanner"}, "--url", ""},
      {{"--url", "wss://"}, "--url", "no host"},
      {{"--url", "ws://h:65536/"}, "--url", "1 to 65535"},
      {{"--url", "ws://h:0/"}, "--url", "1 to 65535"},
      {{"--url", "ws://127.0.0.1:99999/x"}, "--url", "1 to 65535"},
      {{"--url", "http://h/", "--protocol", "quic"}, "--url", "ws or wss"},
      {{"--protocol", "quic", "--quic-url", "scanner.example.com:4433"}, "--quic-url", "quic://"},
      {{"--protocol", "quic", "--quic-url", "quic://scanner.example.com"}, "--quic-url", "port"},
      {{"--protocol", "quic", "--quic-url", "quic://h:70000"}, "--quic-url", "65535"},
      {{"--url", "wss://no-such-host.invalid/api/ws/scanner"}, nullptr},
      {{"--url", "ws://127.0.0.1:65535/x?y=1"}, nullptr},
      {{"--url", "wss://[::1]/"}, nullptr},
      {{"--protocol", "quic", "--quic-url", "quic://no-such-host.invalid:4433"}, nullptr},
      {{"--protocol", "ws", "--quic-url", "not a quic url"}, nullptr},  // not the one used
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    ParseRun r = parse(c.args);
    // Accepted rows need only yield an Args; their field values are covered by other tests.
    if (!c.option) {
      EXPECT_TRUE(std::holds_alternative<Args>(r.outcome)) << line << ": " << r.err;
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<int>(r.outcome)) << line;
    EXPECT_EQ(std::get<int>(r.outcome), 2) << line;
    EXPECT_NE(r.err.find(c.option), std::string::npos) << line << ": " << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << line << ": " << r.err;
    EXPECT_NE(r.err.find("Usage: tickvane"), std::string::npos) << line << ": " << r.err;
  }
}

// The value is missing here rather than malformed, and the message still has to say which option
// lacks it.
TEST(Settings, EmptyMaxRowsErrorNamesTheOption) {
  ParseRun r = parse({"--max-rows="});
  EXPECT_NE(r.err.find("--max-rows"), std::string::npos) << r.err;
}

// The count is an unsigned 64-bit number: zero is allowed, and a single plus sign and leading
// zeros change nothing. The last row is the largest value there is; one more,
// 18446744073709551616, is among the usage errors below.
TEST(Settings, MaxRowsAcceptsTheFullRange) {
  struct Case { const char* text; std::uint64_t want; };
  for (Case c : {Case{"0", 0}, Case{"+0", 0}, Case{"007", 7},
                 Case{"18446744073709551615", 18446744073709551615ull}}) {
    ParseRun r = parse({"--max-rows", c.text});
    ASSERT_TRUE(std::holds_alternative<Args>(r.outcome)) << c.text << ": " << r.err;
    EXPECT_EQ(std::get<Args>(r.outcome).max_rows, c.want) << c.text;
  }
}

// Usage errors leave standard output empty, so a program reading it gets no stray text, and the
// usage line goes to the error stream.
TEST(Settings, UsageErrorsExitWithTwoOnStderr) {
  // The counts fail on a sign, an exponent, overflow by one, an empty text, a leading blank, a hex
  // prefix, or a plus sign without digits or doubled. The other rows repeat an option, leave out
  // its value, use an unknown or a short name, give a stray argument, or pass bytes that are not
  // UTF-8.
  const std::vector<std::vector<std::string>> cases = {
      {"--max-rows", "-1"}, {"--max-rows", "1e3"}, {"--max-rows", "18446744073709551616"},
      {"--max-rows", ""}, {"--max-rows", " 5"}, {"--max-rows", "0x10"}, {"--max-rows", "+"},
      {"--max-rows", "++1"}, {"--url", "a", "--url", "b"}, {"--api-key", "a", "--api-key", "b"},
      {"--filter", "a", "--filter", "b"}, {"--watch", "A", "--watch", "B"},
      {"--alert", "--alert"},
      {"--url"}, {"--bogus"}, {"positional"}, {"--url", "\xFF\xFE"}, {"-u", "x"},
  };
  for (const auto& args : cases) {
    ParseRun r = parse(args);
    ASSERT_TRUE(std::holds_alternative<int>(r.outcome)) << args[0];
    EXPECT_EQ(std::get<int>(r.outcome), 2) << args[0];
    EXPECT_TRUE(r.out.empty()) << args[0];
    EXPECT_NE(r.err.find("Usage: tickvane"), std::string::npos) << args[0];
  }
}

// A count that is present but out of range names its option as well.
TEST(Settings, MaxRowsErrorNamesTheOption) {
  ParseRun r = parse({"--max-rows", "-1"});
  EXPECT_NE(r.err.find("--max-rows"), std::string::npos);
}

// Theme names match exactly, so "Light" is refused although "light" is taken. Without the option
// the choice is Auto, the same as for "auto".
TEST(Settings, ThemeIsAutoDarkOrLightAndAnythingElseIsAUsageErrorNamingIt) {
  EXPECT_EQ(std::get<Args>(parse({}).outcome).theme, ui::ThemeChoice::Auto);
  struct Case {
    std::vector<std::string> args;
    ui::ThemeChoice want;
  };
  for (const Case& c : {Case{{"--theme", "auto"}, ui::ThemeChoice::Auto},
                        Case{{"--theme", "dark"}, ui::ThemeChoice::Dark},
                        Case{{"--theme=light"}, ui::ThemeChoice::Light}}) {
    ParseRun r = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<Args>(r.outcome)) << r.err;
    EXPECT_EQ(std::get<Args>(r.outcome).theme, c.want) << c.args.back();
  }
  // The first element spells out its type so that the whole braced list has one; the others are
  // converted to it. The last row repeats the option with two valid values, so the repetition
  // alone makes it fail.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--theme", "Light"}, {"--theme", "blue"}, {"--theme="}, {"--theme"},
        {"--theme", "dark", "--theme", "light"}}) {
    ParseRun r = parse(args);
    ASSERT_TRUE(std::holds_alternative<int>(r.outcome)) << args.back();
    EXPECT_EQ(std::get<int>(r.outcome), 2);
    EXPECT_NE(r.err.find("--theme"), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty());
  }
}

// Both spellings must give the same layout: the description at the very start, then the options in
// a fixed order. An option added to the help is noticed here only once it is added to the list as
// well.
TEST(Settings, HelpListsAboutThenOptionsInOrderThenFlags) {
  for (const char* flag : {"-h", "--help"}) {
    ParseRun r = parse({flag});
    ASSERT_EQ(std::get<int>(r.outcome), 0);
    const std::string& h = r.out;
    // rfind with position 0 can match only at the start of the text, so this tests for a prefix
    // without searching the rest.
    EXPECT_EQ(h.rfind("Terminal UI for Vantorlex market scanner", 0), 0u);
    std::vector<std::string> order = {"Usage: tickvane", "--url URL", "--max-rows MAX_ROWS",
                                      "--protocol PROTOCOL", "--quic-url QUIC_URL",
                                      "--api-key API_KEY", "--api-key-file PATH",
                                      "--ca-file PATH", "--filter TEXT", "--watch SYMBOLS",
                                      "--theme THEME", "--alert", "-h,--help",
                                      "-V,--version"};
    // The search for a piece starts where the last one was found. A piece that stands only earlier
    // in the help is therefore not found, which is how the order is checked.
    std::size_t at = 0;
    for (const auto& piece : order) {
      std::size_t found = h.find(piece, at);
      ASSERT_NE(found, std::string::npos) << piece << " in\n" << h;
      at = found;
    }
    // These may stand anywhere in the help. "=50" is the default row count, so it has to change
    // together with the one in DefaultsWithoutArguments.
    for (const char* text : {"WebSocket URL (vantorlex-api or direct quotemill)",
                             "Transport protocol: \"ws\" or \"quic\"", "QUIC endpoint URL",
                             "API key for vantorlex-api authentication", "=50"})
      EXPECT_NE(h.find(text), std::string::npos) << text;
  }
}

// The whole output has to match: name, version, eight lower-case hex digits in brackets and one
// newline. The version is written out in the pattern, so a new version number needs a change here.
// The pattern uses groups, ranges and a repeat count, which GoogleTest's simple built-in matcher
// does not support; it needs the POSIX or RE2 one.
TEST(Settings, VersionPrintsNameVersionAndBuildId) {
  for (const char* flag : {"-V", "--version"}) {
    ParseRun r = parse({flag});
    ASSERT_EQ(std::get<int>(r.outcome), 0);
    EXPECT_TRUE(testing::internal::RE::FullMatch(r.out, "tickvane 0\\.9\\.81 \\([0-9a-f]{8}\\)\n"))
        << r.out;
  }
}

// A stream whose every write fails, as standard output on a full disk does.
class FullDevice : public std::streambuf {
 protected:
  // The buffer has no room set up, so the first character written already lands here. Returning
  // eof makes the ostream set its bad bit, and errno carries the cause that the error report is to
  // name.
  int_type overflow(int_type) override {
    errno = ENOSPC;
    return traits_type::eof();
  }
};

// Calls parse_args directly because parse writes to string streams, which would accept the output.
// The status is 1 and not 2: the command line was correct, only the writing failed.
TEST(Settings, HelpOrVersionThatCannotBeWrittenIsAnError) {
  struct Case { const char* flag; const char* report; };
  for (Case c : {Case{"--help", "Error: Writing the help failed"},
                 Case{"-V", "Error: Writing the version failed"}}) {
    FullDevice full;
    std::ostream out(&full);
    std::ostringstream err;
    const char* argv[] = {"tickvane", c.flag};
    ParseOutcome outcome = parse_args(2, argv, out, err);
    ASSERT_TRUE(std::holds_alternative<int>(outcome)) << c.flag;
    EXPECT_EQ(std::get<int>(outcome), 1) << c.flag;
    // The full text is compared, so a usage line after the report would fail the test. The
    // indented cause is the system's wording for ENOSPC.
    EXPECT_EQ(err.str(), std::string(c.report) + "\n  caused by: No space left on device\n");
  }
}

// Each command line before and after hiding the key; other arguments stay as they were.
TEST(Settings, HideApiKeyOverwritesTheValueInPlace) {
  // Both lists leave out the program name, as the arguments of parse do.
  struct Case { std::vector<std::string> before, after; };
  // The value is replaced byte by byte: "ключ" has four letters of two bytes and becomes eight x.
  // Only the first "=" ends the option name, so "a=b" is hidden as three x. "--api-keys" is
  // another name and is left alone, and an "--api-key" that comes last has no value to hide.
  const Case cases[] = {
      {{"--api-key", "s3cret"}, {"--api-key", "xxxxxx"}},
      {{"--api-key=s3cret"}, {"--api-key=xxxxxx"}},
      {{"--api-key=a=b", "--url", "ws://h/"}, {"--api-key=xxx", "--url", "ws://h/"}},
      {{"--url", "ws://h/", "--api-key", "ключ"}, {"--url", "ws://h/", "--api-key", "xxxxxxxx"}},
      {{"--api-key="}, {"--api-key="}},
      {{"--api-key", ""}, {"--api-key", ""}},
      {{"--api-keys=k", "--protocol", "quic"}, {"--api-keys=k", "--protocol", "quic"}},
      {{"--url", "--api-key"}, {"--url", "--api-key"}},
      {{}, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> storage = c.before;
    storage.insert(storage.begin(), "tickvane");
    std::vector<char*> argv;
    // data() gives writable memory, as the argv of main does. The program name went in before this
    // loop because adding a string later could move the others.
    for (std::string& a : storage) argv.push_back(a.data());
    const std::vector<char*> pointers = argv;
    hide_api_key(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(argv, pointers);  // the same memory, written over
    // The strings keep their length whatever is written into them, so a value cut short with a
    // null byte would still differ from the expected text.
    std::vector<std::string> after(storage.begin() + 1, storage.end());
    EXPECT_EQ(after, c.after);
  }
}

// The key hidden from the arguments is still the key the settings hold.
TEST(Settings, HidingTheKeyKeepsTheParsedKey) {
  // Covers the key joined by "=" and the key in an argument of its own; in both forms it ends up
  // in the last element of storage.
  for (std::string form : {"--api-key=a b\"c", "--api-key"}) {
    std::vector<std::string> storage = {"tickvane", form};
    if (form == "--api-key") storage.push_back("a b\"c");
    std::vector<char*> argv;
    for (std::string& a : storage) argv.push_back(a.data());
    std::ostringstream out, err;
    ParseOutcome outcome = parse_args(static_cast<int>(argv.size()), argv.data(), out, err);
    // Runs after the parse and before the key is compared. If the settings merely pointed into
    // argv, they would now show the mask.
    hide_api_key(static_cast<int>(argv.size()), argv.data());
    ASSERT_TRUE(std::holds_alternative<Args>(outcome)) << err.str();
    EXPECT_EQ(std::get<Args>(outcome).api_key, std::optional<std::string>("a b\"c"));
    // The quote mark occurs in the key but in neither the option name nor the mask, so finding it
    // would mean that part of the key is still there.
    EXPECT_EQ(storage.back().find('"'), std::string::npos) << storage.back();
  }
}

// A file of the test's own, removed at the end of the test.
class TempFile {
 public:
  // mkstemp creates and opens the file and writes the chosen name over the six X, so the name has
  // to be a writable array. The checks are EXPECT because the ASSERT forms return from the
  // function, which GoogleTest does not allow in a constructor. The descriptor is closed here, and
  // the parser opens the file again by its path.
  explicit TempFile(const std::string& text) {
    char name[] = "/tmp/tickvane-settings-XXXXXX";
    const int fd = ::mkstemp(name);
    EXPECT_GE(fd, 0);
    path_ = name;
    EXPECT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    ::close(fd);
  }
  // The file goes with the object, so a TempFile must be a named variable that outlives the parse.
  ~TempFile() { ::unlink(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(Settings, ApiKeyFileGivesItsFirstLine) {
  // Without a key, the row expects a usage error that names the option.
  struct Case { std::string text; std::optional<std::string> key; };
  // The text is cut at the first newline and then loses its trailing blanks, tabs and carriage
  // return: "k3y  \t\r" gives "k3y". Leading blanks belong to the key. Where nothing is left, the
  // file is refused, unlike an empty --api-key, which is accepted.
  const Case cases[] = {
      {"k3y\n", "k3y"},
      {"k3y", "k3y"},
      {"k3y  \t\r\nsecond line\n", "k3y"},
      {"  a b\"c \n", "  a b\"c"},  // only the end of the line is trimmed
      {"ключ\n", "ключ"},
      {"", std::nullopt},           // empty file
      {"\nk3y\n", std::nullopt},    // empty first line
      {"   \n", std::nullopt},       // blanks only
      {"\xFF\xFE\n", std::nullopt},  // not UTF-8
  };
  for (const Case& c : cases) {
    TempFile file(c.text);
    ParseRun r = parse({"--api-key-file", file.path()});
    if (c.key) {
      ASSERT_TRUE(std::holds_alternative<Args>(r.outcome)) << c.text << ": " << r.err;
      EXPECT_EQ(std::get<Args>(r.outcome).api_key, c.key);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<int>(r.outcome)) << c.text;
    EXPECT_EQ(std::get<int>(r.outcome), 2);
    EXPECT_NE(r.err.find("--api-key-file"), std::string::npos) << r.err;
  }
}

// Unreadable files, both key options at once, a file without a certificate: usage errors
// that name the option, and the key itself never appears in them.
TEST(Settings, KeyAndCaFileRules) {
  TempFile key("s3cret-key\n");
  // The same text as the key file, so the search for "s3cret" below would also catch a certificate
  // error that quoted what it had read.
  TempFile no_cert("s3cret-key\n");
  // Has the begin and end lines of a certificate, so it fails only when the body between them is
  // decoded.
  TempFile broken("-----BEGIN CERTIFICATE-----\nnot base64 at all\n-----END CERTIFICATE-----\n");
  // The two key options exclude each other in either order, and an empty "--api-key=" counts as
  // given. /dev/zero has no end, so reading has to stop at a size limit for that row to finish. An
  // empty --ca-file is tried as a path and fails as a missing file.
  struct Case {
    std::vector<std::string> args;
    const char* option;
    const char* reason;
  } cases[] = {
      {{"--api-key-file", "/nonexistent/key"}, "--api-key-file", "No such file"},
      {{"--api-key-file", "/tmp"}, "--api-key-file", "Is a directory"},
      {{"--api-key-file", "/dev/zero"}, "--api-key-file", "larger than"},
      {{"--api-key", "k", "--api-key-file", key.path()}, "--api-key-file", "with --api-key"},
      {{"--api-key-file", key.path(), "--api-key", "k"}, "--api-key-file", "with --api-key"},
      {{"--api-key=", "--api-key-file", key.path()}, "--api-key-file", "with --api-key"},
      {{"--api-key-file", key.path(), "--api-key-file", key.path()}, "--api-key-file", ""},
      {{"--ca-file", "/nonexistent/ca.pem"}, "--ca-file", "No such file"},
      {{"--ca-file", no_cert.path()}, "--ca-file", "no PEM certificate"},
      {{"--ca-file", broken.path()}, "--ca-file", ""},
      {{"--ca-file="}, "--ca-file", "No such file"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const auto& a : c.args) line += a + " ";
    ParseRun r = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<int>(r.outcome)) << line;
    EXPECT_EQ(std::get<int>(r.outcome), 2) << line;
    EXPECT_NE(r.err.find(c.option), std::string::npos) << line << ": " << r.err;
    EXPECT_NE(r.err.find(c.reason), std::string::npos) << line << ": " << r.err;
    EXPECT_EQ(r.err.find("s3cret"), std::string::npos) << line << ": " << r.err;
  }
}

TEST(Settings, CaFileIsKeptForBothTransports) {
  // Created empty to reserve a name; openssl then writes the certificate over it.
  TempFile ca("");
  // Makes a self-signed certificate, so the test needs a shell and an openssl program. The private
  // key is thrown away, and -nodes leaves it unencrypted so that openssl does not stop to ask for
  // a passphrase.
  const std::string make = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 "
                           "-nodes -keyout /dev/null -days 2 -subj /CN=settings-test-ca -out " +
                           ca.path() + " 2>/dev/null";
  ASSERT_EQ(std::system(make.c_str()), 0);
  ParseRun r = parse({"--ca-file", ca.path()});
  ASSERT_TRUE(std::holds_alternative<Args>(r.outcome)) << r.err;
  // The settings hold the PEM text itself and not the path. Without the option that text is empty.
  EXPECT_NE(std::get<Args>(r.outcome).extra_roots_pem.find("-----BEGIN CERTIFICATE-----"),
            std::string::npos);
  EXPECT_TRUE(std::get<Args>(parse({}).outcome).extra_roots_pem.empty());
}

}  // namespace
}  // namespace tickvane::program
