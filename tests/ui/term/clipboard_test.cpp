#include "ui/term/clipboard.hpp"

#include <gtest/gtest.h>

namespace tickvane::term {
namespace {

// The base64 of RFC 4648's test vectors, each padded as it must be.
TEST(Clipboard, SequenceCarriesTheTextInBase64) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
      {"\xff\xfe", "//4="},  {"AAPL", "QUFQTA=="},
  };
  for (const auto& [text, b64] : cases)
    EXPECT_EQ(clipboard_sequence(text), std::string("\x1b]52;c;") + b64 + "\x1b\\") << text;
}

}  // namespace
}  // namespace tickvane::term
