/*
 * Checks what the header says about the feed's connection, first as words and then as cells on the
 * screen. Small builders make a Connection with its times set relative to the fixed NOW, so
 * countdowns and ages are exact and no test waits on a real clock. The first tests compare the
 * text of the status, the moment it next changes and the way it is cut when cells are short. The
 * later ones put a Connection in an App, draw the header into a buffer and read its lines back.
 */
#include "ui/status.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "screen_util.hpp"
#include "tickvane/version.hpp"
#include "ui/summary.hpp"

namespace tickvane::ui {
namespace {

using namespace std::chrono_literals;
using core::App;
using core::Connection;
using core::FeedPhase;
using testing::NOW;

// Holds the state after a failed attempt. retry_in counts from NOW and may be negative for an
// attempt already due; nullopt leaves no next attempt, and the text then has no countdown. Cases
// that leave it out all end in " · retry in 40 s".
Connection waiting(ErrorKind kind, std::string detail,
                   std::optional<FeedClock::duration> retry_in = 40s) {
  Connection c;
  std::optional<FeedClock::time_point> next;
  if (retry_in) next = NOW + *retry_in;
  c.ended(Error(kind, std::move(detail)), next);
  return c;
}

// Down after data that came `data_age` before NOW.
Connection down_after_data(Connection c, FeedClock::duration data_age) {
  c.data_seen = NOW - data_age;
  return c;
}

// Opening counts as the first sign of data: with nothing received after it, open_since(30s)
// already reads "no data for 30 s" at NOW.
Connection open_since(FeedClock::duration data_age) {
  Connection c;
  c.opened(NOW - data_age);
  return c;
}

// A countdown rounds up, so 2.5 s left reads 3 s, and one past its time stays at 0 s. An age
// rounds down in its largest unit: 59.9 s reads 59 s, 119 s reads 1 min, 2 h 59 min reads 2 h. On
// an open connection silence is mentioned from 30 s on and the text is empty before; once down,
// the age shows however small, as 0 s after 400 ms.
TEST(StatusWords, SaysWhatTheFeedKnows) {
  struct Case {
    const char* what;
    Connection connection;
    std::string text;
  } cases[] = {
      {"an attempt runs", Connection{}, "connecting…"},
      {"a wrong key", waiting(ErrorKind::key_refused, "HTTP 401"), "key refused (HTTP 401) · retry in 40 s"},
      {"a refusal of another kind", waiting(ErrorKind::refused, "HTTP 404 Not Found"),
       "refused (HTTP 404 Not Found) · retry in 40 s"},
      {"an untrusted chain", waiting(ErrorKind::certificate, "self-signed certificate"),
       "certificate not trusted (self-signed certificate) · retry in 40 s"},
      {"nothing listens", waiting(ErrorKind::connection_refused, "TCP connect: refused"),
       "connection refused · retry in 40 s"},
      {"a misspelled host", waiting(ErrorKind::name_not_found, "DNS resolution failed for 'x'"),
       "name not found · retry in 40 s"},
      {"a silent server", waiting(ErrorKind::timeout, "timed out before the feed opened"),
       "no answer (timed out) · retry in 40 s"},
      {"a peer that speaks otherwise", waiting(ErrorKind::protocol, "TLS handshake: wrong version number"),
       "protocol error (TLS handshake: wrong version number) · retry in 40 s"},
      {"no network", waiting(ErrorKind::unreachable, "Network is unreachable"),
       "unreachable (Network is unreachable) · retry in 40 s"},
      {"a server that wants a client certificate",
       waiting(ErrorKind::client_certificate, "opening handshake: stream truncated"),
       "client certificate required · retry in 40 s"},
      {"a TLS the server will not talk", waiting(ErrorKind::tls_refused, "protocol version"),
       "TLS refused (protocol version) · retry in 40 s"},
      {"a chain over the limit", waiting(ErrorKind::handshake_too_large, "excessive message size"),
       "handshake too large (excessive message size) · retry in 40 s"},
      {"a dropped feed", waiting(ErrorKind::ended, "the connection ended"), "connection lost · retry in 40 s"},
      {"found dead on waking", waiting(ErrorKind::lost_on_waking, "no word from the server"),
       "connection lost · retry in 40 s"},
      {"ended, no time known yet", waiting(ErrorKind::ended, "", std::nullopt), "connection lost"},
      {"a fraction of a second is a whole one", waiting(ErrorKind::ended, "", 2500ms),
       "connection lost · retry in 3 s"},
      {"the attempt is due", waiting(ErrorKind::ended, "", -1s), "connection lost · retry in 0 s"},
      {"data flows", open_since(29s), ""},
      {"quiet for 30 s", open_since(30s), "no data for 30 s"},
      {"quiet for 59.9 s", open_since(59900ms), "no data for 59 s"},
      {"quiet for minutes", open_since(119s), "no data for 1 min"},
      {"quiet for 59 min", open_since(3599s), "no data for 59 min"},
      {"a closed market", open_since(2h + 59min), "no data for 2 h"},
      {"down after data", down_after_data(waiting(ErrorKind::connection_refused, ""), 70s),
       "connection refused · retry in 40 s · data 1 min old"},
      {"down just after data", down_after_data(waiting(ErrorKind::ended, "", std::nullopt), 400ms),
       "connection lost · data 0 s old"},
      {"trying again after data", down_after_data(Connection{}, 3h), "connecting… · data 3 h old"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(feed_status(c.connection, NOW).text(), c.text) << c.what;
  }
}

// The words of each kind of failure, by its detail and whether a key was sent at all.
TEST(StatusWords, FailureWordsByKindDetailAndKey) {
  // Without a key, key_refused asks for one and drops the detail, while rate_limited reads the
  // same either way. Some kinds put words of their own in place of the detail, as timeout does
  // with "timed out". An empty detail leaves no parentheses behind, so the last case reads just
  // "failed".
  struct Case {
    ErrorKind kind;
    std::string detail;
    bool key_given;
    std::string text;
  } cases[] = {
      {ErrorKind::key_refused, "HTTP 401", true, "key refused (HTTP 401)"},
      {ErrorKind::key_refused, "HTTP 403: key expired", true, "key refused (HTTP 403: key expired)"},
      {ErrorKind::key_refused, "unknown key", true, "key refused (unknown key)"},
      {ErrorKind::key_refused, "HTTP 401", false, "no API key given: use --api-key or --api-key-file"},
      {ErrorKind::key_refused, "unknown key", false, "no API key given: use --api-key or --api-key-file"},
      {ErrorKind::rate_limited, "HTTP 429", true, "rate limited (HTTP 429)"},
      {ErrorKind::rate_limited, "HTTP 429", false, "rate limited (HTTP 429)"},
      {ErrorKind::unavailable, "HTTP 503: down for maintenance", true,
       "service unavailable (HTTP 503: down for maintenance)"},
      {ErrorKind::refused, "HTTP 404 Not Found", false, "refused (HTTP 404 Not Found)"},
      {ErrorKind::not_tls, "TLS handshake: wrong version number", true,
       "the server does not speak TLS (try ws://)"},
      {ErrorKind::no_network, "TCP connect: Network is unreachable", true,
       "no network (no route to any address)"},
      {ErrorKind::lookup_failed, "DNS resolution failed for 'h': Temporary failure", true,
       "name lookup failed (no answer from DNS)"},
      {ErrorKind::name_not_found, "DNS resolution failed for 'h': Name or service not known", true,
       "name not found"},
      {ErrorKind::timeout, "handshake timed out", true, "no answer (timed out)"},
      {ErrorKind::unreachable, "No route to host", true, "unreachable (No route to host)"},
      {ErrorKind::other, "", true, "failed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(failure_words(c.kind, c.detail, c.key_given).text(), c.text) << c.detail;
    // The same words must come out of the whole status, with the countdown after them. key_given
    // is set on the Connection because waiting() takes no argument for it.
    Connection waited = waiting(c.kind, c.detail);
    waited.key_given = c.key_given;
    EXPECT_EQ(feed_status(waited, NOW).text(), c.text + " · retry in 40 s");
  }
}

// A frame is dated by the clock only while what it says counts down or ages.
TEST(StatusWords, ChangesWithTheClockOnlyWhileItCountsOrAges) {
  // nullopt says that time alone does not change the text. Otherwise the earlier of the next two
  // steps counts: with 2.5 s left and data 110 s old, the countdown changes in 500 ms and the age
  // only in 10 s, at 2 min, so the answer is NOW + 500 ms. Silence under 30 s has its first step
  // where it begins to show.
  struct Case {
    const char* what;
    Connection connection;
    std::optional<FeedClock::time_point> changes;
  } cases[] = {
      {"connecting", Connection{}, std::nullopt},
      {"no time for the next attempt", waiting(ErrorKind::ended, "", std::nullopt), std::nullopt},
      {"40 s left: 39 at the next whole second before it", waiting(ErrorKind::ended, "", 40s), NOW + 1s},
      {"2.5 s left: 2 in half a second", waiting(ErrorKind::ended, "", 2500ms), NOW + 500ms},
      {"the attempt is due", waiting(ErrorKind::ended, "", 0s), std::nullopt},
      {"data 10 s ago: the age shows at 30 s", open_since(10s), NOW + 20s},
      {"no data for 30.2 s: 31 next", open_since(30200ms), NOW + 800ms},
      {"no data for 5 min 10 s: 6 min next", open_since(310s), NOW + 50s},
      {"no data for 2 h: 3 h next", open_since(2h + 1min), NOW + 59min},
      {"connecting, data 10.5 s old: 11 s next", down_after_data(Connection{}, 10500ms), NOW + 500ms},
      {"the countdown first", down_after_data(waiting(ErrorKind::ended, "", 2500ms), 110s), NOW + 500ms},
      {"the age first", down_after_data(waiting(ErrorKind::ended, "", 40s), 59900ms), NOW + 100ms},
      {"the attempt due, the age goes on", down_after_data(waiting(ErrorKind::ended, "", 0s), 5min),
       NOW + 1min},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(feed_status_changes(c.connection, NOW), c.changes) << c.what;
    if (!c.changes) continue;
    // Ties the expected moment to the text itself: 1 ms before it the old words still stand, and
    // at it there are new ones. A moment slightly too early or too late would find the same text
    // on both sides.
    const std::string before = feed_status(c.connection, *c.changes - 1ms).text();
    EXPECT_NE(feed_status(c.connection, *c.changes).text(), before) << c.what;
  }
}

// When the text is cut, the detail gives way first, then the age, before the reason and
// the countdown are cut.
TEST(StatusWords, TheDetailThenTheAgeGiveWayWhenTheTextIsCut) {
  // The countdown brings its own separator, while the age comes without one and fitted() adds it.
  // The reason takes 11 cells and the countdown 16, so 27 hold both; at 26 the countdown goes as a
  // whole.
  const StatusWords json{"key refused", R"({"status":"error","error":"bad key"})", " · retry in 40 s", ""};
  const StatusWords aged{"key refused", "HTTP 401", " · retry in 4 s", "data 9 s old"};
  // In 40 cells the reason, the countdown and the detail's blank and parentheses take 30, which
  // leaves the detail 10: nine characters and "…". Reason, countdown and age need 41 cells
  // together, so at 40 the age is dropped whole. Below 11 cells the reason itself is cut.
  struct Case {
    const StatusWords& words;
    std::size_t cells;
    std::string fitted;
  } cases[] = {
      {json, 80, R"(key refused ({"status":"error","error":"bad key"}) · retry in 40 s)"},
      {json, 40, R"(key refused ({"status"…) · retry in 40 s)"},
      {json, 30, "key refused · retry in 40 s"},
      {json, 26, "key refused"},
      {json, 8, "key ref…"},
      {json, 0, ""},
      {aged, 60, "key refused (HTTP 401) · retry in 4 s · data 9 s old"},
      {aged, 48, "key refused (HTT…) · retry in 4 s · data 9 s old"},
      {aged, 41, "key refused · retry in 4 s · data 9 s old"},
      {aged, 40, "key refused · retry in 4 s"},
      {aged, 20, "key refused"},
  };
  for (const Case& c : cases) {
    const std::string got = c.words.fitted(c.cells);
    EXPECT_EQ(got, c.fitted) << c.words.text() << " in " << c.cells;
    EXPECT_LE(term::display_width(got), c.cells);
  }
}

// The status sits on line 1 after the counts where it fits whole, else on the bottom
// border before the version, cut to fit; at every width from 40 columns it is on screen,
// and the endpoint follows it on the border where it fits whole.
TEST(StatusWords, TheHeaderShowsItAtEveryWidth) {
  App app(50);
  app.connection = waiting(ErrorKind::key_refused, "HTTP 401");
  app.connection.endpoint = "wss feed.example.com:443";
  const std::string text = "key refused (HTTP 401) · retry in 40 s";
  const std::size_t version = std::string_view(VERSION_TEXT).size() + 3;  // " v" and " "
  for (std::uint16_t width = 40; width <= 200; ++width) {
    SCOPED_TRACE(width);
    term::Buffer buf({0, 0, width, 6});
    testing::summary_of(app, buf, buf.area(), NOW);
    const std::string line1 = testing::inside(buf, 1);
    const std::string bottom = buf.line_text(5);
    const bool on_line1 = line1.find("  │  " + text) != std::string::npos;
    const std::string counts = "● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0";
    // The prefix is cut in bytes, and "●" or "│" takes three bytes for one cell, so it asks for no
    // more than fits. At width 40 its 38 bytes end one blank before "▲", while the line has room
    // up to "▲ 0".
    EXPECT_EQ(line1.rfind(counts.substr(0, std::min<std::size_t>(counts.size(), width - 2)), 0), 0u);
    EXPECT_NE(bottom.find(VERSION_TEXT), std::string::npos) << bottom;
    const std::size_t border_room = width - 2u - version - 2;  // less "─" after and before
    if (on_line1) {
      EXPECT_EQ(bottom.find("key refused"), std::string::npos) << "shown twice";
      EXPECT_EQ(bottom.rfind("└─ wss feed.example.com:443 ─", 0), 0u) << bottom;
    } else {
      // ASSERT ends the test here, since the checks below count on a status being on the border.
      ASSERT_GE(border_room, 2 + 12u) << "12 cells for the status";
      EXPECT_EQ(bottom.rfind("└─ key refused", 0), 0u) << bottom;
      const bool whole = 2 + text.size() - 1 <= border_room;  // the dot is two bytes
      EXPECT_EQ(bottom.find(text) != std::string::npos, whole) << bottom;
      // The status with a blank on each side takes 40 cells. The endpoint adds 24, and 3 for a "─"
      // and its own blanks, so it joins from 67 cells of room on and is left out, not cut, below
      // that.
      const bool endpoint = border_room >= 2 + (text.size() - 1) + 3 + 24;
      EXPECT_EQ(bottom.find(" ─ wss feed.example.com:443 ─") != std::string::npos, endpoint) << bottom;
    }
    // 46 cells of counts, 5 of separator, 38 of status and 2 of borders make 91 columns.
    EXPECT_EQ(on_line1, width >= 46 + 5 + 38 + 2) << "on line 1 exactly when it fits";
  }
}

// The one-line header of a short screen has no border to fall back on: the status comes
// right after the state, and the counts give way to it; it is left out only where fewer
// than 12 cells are left for it.
TEST(StatusWords, TheOneLineHeaderPutsItBeforeTheCounts) {
  App app(50);
  app.connection = waiting(ErrorKind::key_refused, "HTTP 401");
  const std::string state = "● Disconnected  │  ";
  const std::string status = "key refused (HTTP 401) · retry in 40 s";
  // The state and its separator take 19 cells. At 60 columns the 38 cells of status still fit; at
  // 50 the detail would get a single cell and is dropped. At 31 columns 12 cells remain and "key
  // refused" shows; at 30 the 11 left would just hold it, yet the status goes and the symbol count
  // takes its place.
  struct Case {
    std::uint16_t width;
    std::string line;
  } cases[] = {
      {120, state + status + "  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0"},
      {80, state + status + "  │  0 symbols  │  ▲ 0"},
      {60, state + status},
      {50, state + "key refused · retry in 40 s"},
      {40, state + "key refused"},
      {31, state + "key refused"},
      {30, state + "0 symbols"},
      {20, "● Disconnected"},
  };
  for (const Case& c : cases) {
    term::Buffer buf({0, 0, c.width, 1});
    testing::summary_line_of(app, buf, buf.area(), NOW);
    EXPECT_EQ(testing::trimmed(buf, 0), c.line) << c.width;
  }
  for (std::uint16_t width = 31; width <= 200; ++width) {
    term::Buffer buf({0, 0, width, 1});
    testing::summary_line_of(app, buf, buf.area(), NOW);
    const std::string line = testing::trimmed(buf, 0);
    EXPECT_EQ(line.rfind(state + "key refused", 0), 0u) << width << ": " << line;
    EXPECT_LE(term::display_width(line), width);
  }
}

// The live header is the one drawn before the status existed; one that went quiet says so.
TEST(StatusWords, TheLiveHeaderIsUnchangedAndAQuietOneSaysSo) {
  App app(50);
  testing::set_live(app, true);
  term::Buffer live({0, 0, 100, 6});
  // set_live opened the connection at NOW, so this is one second short of the silence that shows.
  testing::summary_of(app, live, live.area(), NOW + 29s);
  EXPECT_EQ(testing::inside(live, 1), "● Connected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0");
  EXPECT_EQ(testing::fg_line(live, 1).substr(0, 2), " g");
  term::Buffer quiet({0, 0, 100, 6});
  testing::summary_of(app, quiet, quiet.area(), NOW + 125min);
  EXPECT_EQ(testing::inside(quiet, 1),
            "● Connected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0  │  no data for 2 h");
}

}  // namespace
}  // namespace tickvane::ui
