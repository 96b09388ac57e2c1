/*
 * Measures the colour schemes against simulated terminals and checks how one is picked. The
 * helpers turn a style into the two colours a viewer would see, resolving unset colours from the
 * terminal, then applying reversal and dimming, and compare their luminance. The selection tests
 * build TerminalTraits from defaults, change a field or two, and pass them to choose_scheme or
 * background_matters. The scheme in use is shared state behind use_scheme and look, so the test
 * that changes it ends by putting the dark one back.
 */
#include "ui/theme.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace tickvane::ui {
namespace {

using term::Color;
using term::ColorKind;
using term::Rgb;

// xterm's default palette: the sixteen, the 6x6x6 cube, the grey ramp.
Rgb xterm_colour(std::uint8_t n) {
  static constexpr std::array<Rgb, 16> BASE{{{0, 0, 0},       {205, 0, 0},     {0, 205, 0},
                                            {205, 205, 0},   {0, 0, 238},     {205, 0, 205},
                                            {0, 205, 205},   {229, 229, 229}, {127, 127, 127},
                                            {255, 0, 0},     {0, 255, 0},     {255, 255, 0},
                                            {92, 92, 255},   {255, 0, 255},   {0, 255, 255},
                                            {255, 255, 255}}};
  if (n < 16) return BASE[n];
  if (n >= 232) {
    // The ramp runs from 8 at 232 to 238 at 255, so it never reaches pure black or white.
    const auto v = static_cast<std::uint8_t>(8 + 10 * (n - 232));
    return {v, v, v};
  }
  const int i = n - 16;
  // Cube levels are 0, 95, 135, 175, 215 and 255: the first step is 95, the later ones 40.
  auto level = [](int k) { return static_cast<std::uint8_t>(k == 0 ? 0 : 55 + 40 * k); };
  // The index is read as three base-6 digits, red first: 196 gives i = 180, digits 5, 0, 0, and so
  // {255, 0, 0}.
  return {level(i / 36), level(i / 6 % 6), level(i % 6)};
}

// A terminal: its default colours.
struct Terminal {
  const char* name;
  Rgb fg, bg;
};
constexpr Terminal DARK{"dark", {255, 255, 255}, {0, 0, 0}};       // xterm -fg white -bg black
constexpr Terminal LIGHT{"light", {0, 0, 0}, {255, 255, 255}};     // xterm's own defaults

// An unset colour and an explicit Default both give the fallback. Indexed and Ansi colours keep
// their palette number in r, so g and b count only for Rgb.
Rgb resolve(const std::optional<Color>& c, Rgb fallback) {
  if (!c) return fallback;
  switch (c->kind) {
    case ColorKind::Default: return fallback;
    case ColorKind::Indexed:
    case ColorKind::Ansi: return xterm_colour(c->r);
    case ColorKind::Rgb: return {c->r, c->g, c->b};
  }
  return fallback;
}

// The lighter colour goes on top, so the argument order does not matter and the ratio is at least
// 1. The 0.05 keeps the divisor above zero on black: luminances 1 and 0 give 1.05 / 0.05 = 21.
double contrast(Rgb a, Rgb b) {
  double la = relative_luminance(a) + 0.05, lb = relative_luminance(b) + 0.05;
  if (la < lb) std::swap(la, lb);
  return la / lb;
}

// Dim text as terminals draw it: halfway from its colour to the background's.
Rgb halfway(Rgb from, Rgb to) {
  // The sum is taken as int, so 255 + 255 does not wrap before it is halved; 255 and 0 give 127.
  auto mid = [](int a, int b) { return static_cast<std::uint8_t>((a + b) / 2); };
  return {mid(from.r, to.r), mid(from.g, to.g), mid(from.b, to.b)};
}

// The contrast of a role's glyphs over a cell whose background is `under`.
double glyph_contrast(const term::Style& s, const Terminal& t, Rgb under) {
  Rgb fg = resolve(s.fg, t.fg);
  // A role with its own background covers the cell, so `under` counts only for roles without one.
  Rgb bg = resolve(s.bg, under);
  // Reversal comes before dimming, because dimming must fade the colour the glyph ends up with
  // towards the one finally behind it.
  if (s.add & term::ATTR_REVERSED) std::swap(fg, bg);
  if (s.add & term::ATTR_DIM) fg = halfway(fg, bg);
  return contrast(fg, bg);
}

// The contrast test walks this list, so a scheme left out of it goes unmeasured there.
constexpr std::array ALL_SCHEMES{SchemeId::Dark,  SchemeId::Light,  SchemeId::Dark16, SchemeId::Light16,
                                 SchemeId::Dark8, SchemeId::Light8, SchemeId::None};

TEST(Theme, EveryRoleOfEverySchemeStandsOutFromItsBackground) {
  for (SchemeId id : ALL_SCHEMES) {
    const Scheme& s = scheme(id);
    // A scheme without colours is for any background.
    std::vector<Terminal> terminals{s.light ? LIGHT : DARK};
    if (id == SchemeId::None) terminals = {DARK, LIGHT};
    for (const Terminal& t : terminals) {
      // Text is drawn on the terminal's background, and in the table on the stripe too.
      const std::array<Rgb, 2> grounds{t.bg, resolve(s[Role::Stripe].bg, t.bg)};
      for (std::size_t r = 0; r < ROLE_COUNT; ++r) {
        // If the stripe has no background, both grounds are the terminal's and the role is just
        // measured twice.
        for (Rgb ground : grounds) {
          const double ratio = glyph_contrast(s.styles[r], t, ground);
          EXPECT_GE(ratio, 3.0) << s.name << " on " << t.name << ": role " << r << " over #"
                                << int(ground.r) << "," << int(ground.g) << "," << int(ground.b);
        }
      }
    }
  }
}

// What each depth may send: no colour form the terminal lacks.
TEST(Theme, SchemesUseOnlyTheColoursTheirTerminalsHave) {
  // Collects the foregrounds and backgrounds of all roles. Unset and Default ones are skipped,
  // since they ask the terminal for no particular colour.
  auto colours_of = [](const Scheme& s) {
    std::vector<Color> out;
    for (const term::Style& st : s.styles)
      for (const auto& c : {st.fg, st.bg})
        if (c && c->kind != ColorKind::Default) out.push_back(*c);
    return out;
  };
  for (SchemeId id : {SchemeId::Dark16, SchemeId::Light16})
    for (Color c : colours_of(scheme(id))) EXPECT_EQ(c.kind, ColorKind::Ansi) << scheme(id).name;
  for (SchemeId id : {SchemeId::Dark8, SchemeId::Light8}) {
    for (Color c : colours_of(scheme(id))) {
      EXPECT_EQ(c.kind, ColorKind::Ansi) << scheme(id).name;
      // For an Ansi colour r is the palette number, and an 8-colour terminal has only 0 to 7. The
      // 16-colour schemes above are held to the kind alone.
      EXPECT_LT(c.r, 8) << scheme(id).name;
    }
  }
  EXPECT_TRUE(colours_of(scheme(SchemeId::None)).empty());
  // The light scheme's hues are fixed colours, not the terminal's palette: no White text on white.
  for (Color c : colours_of(scheme(SchemeId::Light)))
    EXPECT_TRUE(c.kind == ColorKind::Rgb || c.r >= 16) << int(c.r);
}

// Without colour, what colour told stays told: the selected tab and "paused" reversed, grey
// rows and labels dim, no stripe.
TEST(Theme, WithoutColourAttributesCarryTheMeaning) {
  const Scheme& none = scheme(SchemeId::None);
  EXPECT_TRUE(none[Role::TabSelected].add & term::ATTR_REVERSED);
  EXPECT_TRUE(none[Role::AhTabSelected].add & term::ATTR_REVERSED);
  EXPECT_TRUE(none[Role::Paused].add & term::ATTR_REVERSED);
  EXPECT_TRUE(none[Role::Stale].add & term::ATTR_DIM);
  EXPECT_TRUE(none[Role::Muted].add & term::ATTR_DIM);
  // Needed beside the checks above, which would still pass if the idle tab were reversed too.
  EXPECT_NE(none[Role::TabSelected], none[Role::TabIdle]);
}

struct ChoiceCase {
  const char* what;
  TerminalTraits traits;
  SchemeId want;
};

// The other fields stay at their defaults, so a case differs only in what it sets. A count of -1
// stands for a terminal without colours.
TerminalTraits traits(int colours) {
  TerminalTraits t;
  t.colours = colours;
  return t;
}
TerminalTraits answered(Rgb bg, int colours = 256) {
  TerminalTraits t = traits(colours);
  t.background = bg;
  return t;
}
// Sets no background answer, so the variable decides. Its last field is the background:
// "0;default;15" is read as 15, while a lone "15" names no background and leaves the choice dark.
TerminalTraits with_fgbg(std::string value, int colours = 256) {
  TerminalTraits t = traits(colours);
  t.colorfgbg = std::move(value);
  return t;
}
// Works on its own copy, so the table can use no_color both as it is and with a theme forced.
TerminalTraits chosen(ThemeChoice theme, TerminalTraits t) {
  t.theme = theme;
  return t;
}

TEST(Theme, TheSchemeForATableOfTerminals) {
  const Rgb white{255, 255, 255}, black{0, 0, 0};
  // Starts from 256 colours and a white answer, which alone would give Light; only the flag can
  // turn it into None.
  TerminalTraits no_color = answered(white);
  no_color.no_color = true;
  TerminalTraits unknown;  // no terminfo entry read
  TerminalTraits truecolor_xterm = traits(8);
  truecolor_xterm.truecolor = true;
  TerminalTraits truecolor_dumb = traits(-1);
  truecolor_dumb.truecolor = true;
  // The two greys sit on either side of the point where black and white text contrast equally, at
  // a luminance of about 0.18. #808080 gives black about 5.3 and white 3.9, so it counts as light;
  // #707070 gives black about 4.2 and white 5.0, so it counts as dark.
  const std::vector<ChoiceCase> cases{
      {"answer white", answered(white), SchemeId::Light},
      {"answer black", answered(black), SchemeId::Dark},
      {"answer mid-grey #808080: black text stands out more", answered({128, 128, 128}), SchemeId::Light},
      {"answer grey #707070: white text stands out more", answered({112, 112, 112}), SchemeId::Dark},
      {"answer solarized light", answered({253, 246, 227}), SchemeId::Light},
      {"answer solarized dark", answered({0, 43, 54}), SchemeId::Dark},
      {"no answer, no COLORFGBG", traits(256), SchemeId::Dark},
      {"COLORFGBG light", with_fgbg("0;15"), SchemeId::Light},
      {"COLORFGBG palette white", with_fgbg("0;7"), SchemeId::Light},
      {"COLORFGBG dark", with_fgbg("15;0"), SchemeId::Dark},
      {"COLORFGBG with default", with_fgbg("0;default;15"), SchemeId::Light},
      {"COLORFGBG with no bg", with_fgbg("15"), SchemeId::Dark},
      {"COLORFGBG bg 8 is dark", with_fgbg("15;8"), SchemeId::Dark},
      {"the answer before COLORFGBG", [&] { auto t = with_fgbg("0;15"); t.background = black; return t; }(),
       SchemeId::Dark},
      {"16 colours, dark", traits(16), SchemeId::Dark16},
      {"88 colours count as 16", traits(88), SchemeId::Dark16},
      {"16 colours, light", answered(white, 16), SchemeId::Light16},
      {"8 colours, dark", traits(8), SchemeId::Dark8},
      {"8 colours, light", answered(white, 8), SchemeId::Light8},
      {"no colours (vt100, dumb)", traits(-1), SchemeId::None},
      {"no entry: as always", unknown, SchemeId::Dark},
      {"COLORTERM truecolor over an 8-colour entry", truecolor_xterm, SchemeId::Dark},
      {"COLORTERM does not colour a dumb terminal", truecolor_dumb, SchemeId::None},
      {"NO_COLOR", no_color, SchemeId::None},
      {"NO_COLOR over --theme light", chosen(ThemeChoice::Light, no_color), SchemeId::None},
      {"--theme dark over a white answer", chosen(ThemeChoice::Dark, answered(white)), SchemeId::Dark},
      {"--theme light without an answer", chosen(ThemeChoice::Light, traits(256)), SchemeId::Light},
      {"--theme light on 8 colours", chosen(ThemeChoice::Light, traits(8)), SchemeId::Light8},
  };
  for (const ChoiceCase& c : cases) EXPECT_EQ(choose_scheme(c.traits), scheme(c.want)) << c.what;
}

TEST(Theme, ATerminalWithoutDimGetsPlainTextInstead) {
  TerminalTraits t = traits(8);
  t.has_dim = false;
  const Scheme s = choose_scheme(t);
  // The name stays that of the table's scheme although its styles may have changed, so it does not
  // tell whether dim was taken out.
  EXPECT_EQ(s.name, "dark-8");
  for (const term::Style& style : s.styles) EXPECT_FALSE(style.add & term::ATTR_DIM);
  EXPECT_EQ(s[Role::Muted].fg, Color{}) << "still drawn, in the default colour";
  // The same traits with dim allowed must bring the attribute back, which shows that the loop
  // above had something to remove.
  t.has_dim = true;
  EXPECT_TRUE(choose_scheme(t)[Role::Muted].add & term::ATTR_DIM);
}

// The answer is no where the scheme is the same for any background: a forced theme, NO_COLOR, or a
// terminal without colours. Untouched traits count as an unknown terminal that gets full colour,
// so there the background still decides.
TEST(Theme, TheBackgroundIsAskedForOnlyWhereItDecides) {
  EXPECT_TRUE(background_matters(traits(256)));
  EXPECT_TRUE(background_matters(traits(8)));
  EXPECT_TRUE(background_matters(TerminalTraits{}));
  EXPECT_FALSE(background_matters(chosen(ThemeChoice::Dark, traits(256))));
  EXPECT_FALSE(background_matters(chosen(ThemeChoice::Light, traits(256))));
  EXPECT_FALSE(background_matters(traits(-1)));
  TerminalTraits no_color = traits(256);
  no_color.no_color = true;
  EXPECT_FALSE(background_matters(no_color));
}

TEST(Theme, DrawingReadsTheSchemeInUse) {
  // Holds only while nothing earlier in the same process has called use_scheme with another
  // scheme.
  EXPECT_EQ(look(Role::Symbol), scheme(SchemeId::Dark)[Role::Symbol]) << "dark until chosen";
  use_scheme(scheme(SchemeId::Light));
  EXPECT_EQ(look(Role::Symbol), scheme(SchemeId::Light)[Role::Symbol]);
  use_scheme(scheme(SchemeId::Dark));
  EXPECT_EQ(look(Role::Stripe).bg, Color::rgb(20, 20, 28));
}

}  // namespace
}  // namespace tickvane::ui
