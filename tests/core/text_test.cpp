#include "core/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tickvane::core {
namespace {

TEST(ToUpperFull, MapsEveryCharacter) {
  struct Case {
    std::string in, want;
  };
  const Case cases[] = {
      {"", ""},
      {"xyz 1-2", "XYZ 1-2"},
      {"\xC3\x9F", "SS"},  // sharp s grows
      {"stra\xC3\x9F"
       "e",
       "STRASSE"},
      {"soci\xC3\xA9t\xC3\xA9", "SOCI\xC3\x89T\xC3\x89"},  // e acute
      {"\xEF\xAC\x81le", "FILE"},                          // the fi ligature
      {"\xCE\xB1\xCE\xB2", "\xCE\x91\xCE\x92"},            // Greek alpha beta
      {"i", "I"},                                          // root locale, not Turkish
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},                    // euro sign has no case
  };
  for (const auto& c : cases) EXPECT_EQ(to_upper_full(c.in), c.want) << c.in;
}

TEST(ToUpperFull, LongTextThatGrows) {
  std::string in, want;
  for (int i = 0; i < 1000; ++i) {
    in += "\xC3\x9F";
    want += "SS";
  }
  EXPECT_EQ(to_upper_full(in), want);
}

}  // namespace
}  // namespace tickvane::core
