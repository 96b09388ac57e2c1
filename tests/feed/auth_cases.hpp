#pragma once
// Keys and the exact JSON string body the QUIC request line carries for each.
#include <string>
#include <vector>

namespace tickvane::feed::testing_quic {

struct AuthCase {
  std::string key;
  std::string body;  // between the quotes of "api_key"
};

inline const std::vector<AuthCase>& auth_cases() {
  static const std::vector<AuthCase> cases = {
      {"", ""},
      {"secret-key", "secret-key"},
      {"ключ €", "ключ €"},
      {"/\x7f'", "/\x7f'"},  // no escape needed: the line is as it always was
      {"ab\"cd", "ab\\\"cd"},
      {"a\\b\\\\", "a\\\\b\\\\\\\\"},
      {"\b\f\n\r\t", "\\b\\f\\n\\r\\t"},
      {std::string("a\0b\x01\x1f", 5), "a\\u0000b\\u0001\\u001f"},
      {"\"\\\"", "\\\"\\\\\\\""},
  };
  return cases;
}

inline std::string auth_line(const std::string& body) {
  return "{\"action\":\"auth\",\"api_key\":\"" + body + "\"}\n";
}

}  // namespace tickvane::feed::testing_quic
