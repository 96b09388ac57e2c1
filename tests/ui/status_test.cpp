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

Connection waiting(ErrorKind kind, std::string detail,
                   std::optional<FeedClock::duration> retry_in = 40s) {
  Connection c;
  std::optional<FeedClock::time_point> next;
  if (retry_in) next = NOW + *retry_in;
  c.ended(Error(kind, std::move(detail)), next);
  return c;
}

Connection open_since(FeedClock::duration data_age) {
  Connection c;
  c.opened(NOW - data_age);
  return c;
}

TEST(StatusWords, SaysWhatTheFeedKnows) {
  struct Case {
    const char* what;
    Connection connection;
    std::string text;
  } cases[] = {
      {"an attempt runs", Connection{}, "connecting…"},
      {"a wrong key", waiting(ErrorKind::key_refused, "HTTP 401"), "key refused (HTTP 401) · retry in 40 s"},
      {"a busy server", waiting(ErrorKind::refused, "HTTP 503"), "refused (HTTP 503) · retry in 40 s"},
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(feed_status(c.connection, NOW).text(), c.text) << c.what;
  }
}

// A frame is dated by the clock only while what it says counts down or ages.
TEST(StatusWords, ChangesWithTheClockOnlyWhileItCountsOrAges) {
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
  };
  for (const Case& c : cases) {
    EXPECT_EQ(feed_status_changes(c.connection, NOW), c.changes) << c.what;
    if (!c.changes) continue;
    const std::string before = feed_status(c.connection, *c.changes - 1ms).text();
    EXPECT_NE(feed_status(c.connection, *c.changes).text(), before) << c.what;
  }
}

TEST(StatusWords, TheDetailGivesWayFirstWhenTheTextIsCut) {
  const StatusWords s{"key refused", R"({"status":"error","error":"bad key"})", " · retry in 40 s"};
  struct Case {
    std::size_t cells;
    std::string fitted;
  } cases[] = {
      {80, R"(key refused ({"status":"error","error":"bad key"}) · retry in 40 s)"},
      {40, R"(key refused ({"status"…) · retry in 40 s)"},
      {30, "key refused · retry in 40 s"},
      {12, "key refused…"},
      {0, ""},
  };
  for (const Case& c : cases) {
    const std::string got = s.fitted(c.cells);
    EXPECT_EQ(got, c.fitted) << c.cells;
    EXPECT_LE(term::display_width(got), c.cells);
  }
}

// The status sits on line 1 after the counts where it fits whole, else on the bottom
// border before the version, cut to fit; at every width from 60 columns it is on screen.
TEST(StatusWords, TheHeaderShowsItAtEveryWidth) {
  App app(50);
  app.connection = waiting(ErrorKind::key_refused, "HTTP 401");
  const std::string text = "key refused (HTTP 401) · retry in 40 s";
  for (std::uint16_t width = 60; width <= 200; ++width) {
    SCOPED_TRACE(width);
    term::Buffer buf({0, 0, width, 6});
    testing::summary_of(app, buf, buf.area(), NOW);
    const std::string line1 = testing::inside(buf, 1);
    const std::string bottom = buf.line_text(5);
    const bool on_line1 = line1.find("  │  " + text) != std::string::npos;
    EXPECT_EQ(line1.rfind("● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0", 0), 0u);
    if (on_line1) {
      EXPECT_EQ(bottom.find("key refused"), std::string::npos) << "shown twice";
    } else {
      EXPECT_EQ(bottom.rfind("└─ key refused (", 0), 0u) << bottom;
      EXPECT_NE(bottom.find("· retry in 40 s ─"), std::string::npos) << bottom;
      EXPECT_NE(bottom.find(VERSION_TEXT), std::string::npos) << bottom;
    }
    EXPECT_EQ(on_line1, width >= 46 + 5 + 38 + 2) << "on line 1 exactly when it fits";
  }
}

// The one-line header of a short screen has no border to fall back on: the status follows
// the counts whole where it fits, else cut to what is left, else not at all.
TEST(StatusWords, TheOneLineHeaderCutsItToWhatIsLeft) {
  App app(50);
  app.connection = waiting(ErrorKind::key_refused, "HTTP 401");
  const std::string counts = "● Disconnected  │  0 symbols  │  ▲ 0  ▼ 0  ─ 0";
  struct Case {
    std::uint16_t width;
    std::string line;
  } cases[] = {
      {120, counts + "  │  key refused (HTTP 401) · retry in 40 s"},
      {80, counts + "  │  key refused · retry in 40 s"},
      {70, counts + "  │  key refused · retr…"},
      {60, counts},
  };
  for (const Case& c : cases) {
    term::Buffer buf({0, 0, c.width, 1});
    testing::summary_line_of(app, buf, buf.area(), NOW);
    EXPECT_EQ(testing::trimmed(buf, 0), c.line) << c.width;
  }
}

// The live header is the one drawn before the status existed; one that went quiet says so.
TEST(StatusWords, TheLiveHeaderIsUnchangedAndAQuietOneSaysSo) {
  App app(50);
  testing::set_live(app, true);
  term::Buffer live({0, 0, 100, 6});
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
