/*
 * Upper-cases UTF-8 text, with a cheap path for pure ASCII. to_upper_full asks is_ascii first and
 * goes to ICU's case map, one per thread, only when some byte has its high bit set.
 */
#include "core/text.hpp"

#include <unicode/ucasemap.h>

#include <cstdint>
#include <cstring>
#include <memory>

namespace tickvane::core {

namespace {
struct CaseMapCloser {
  void operator()(UCaseMap* m) const { ucasemap_close(m); }
};
using CaseMapPtr = std::unique_ptr<UCaseMap, CaseMapCloser>;

UCaseMap* root_case_map() {
  // One per thread: a UCaseMap is not safe for concurrent use.
  thread_local CaseMapPtr map = [] {
    UErrorCode status = U_ZERO_ERROR;
    return CaseMapPtr(ucasemap_open("", U_FOLD_CASE_DEFAULT, &status));
  }();
  return map.get();
}
}  // namespace

// Word-wide, with an overlapping last word: names vary in length, and a byte
// loop's exit mispredicts on nearly every name.
bool is_ascii(std::string_view text) {
  const char* p = text.data();
  const std::size_t n = text.size();
  std::uint64_t bits = 0, word = 0;
  // With 11 bytes the loop reads bytes 0-7 and the last load reads 3-10; with exactly 8 the loop
  // body never runs and the last load covers them all. Shorter texts go byte by byte, since a word
  // load would read past their end.
  if (n >= sizeof word) {
    for (std::size_t i = 0; i + sizeof word < n; i += sizeof word) {
      std::memcpy(&word, p + i, sizeof word);
      bits |= word;
    }
    std::memcpy(&word, p + n - sizeof word, sizeof word);
    bits |= word;
  } else {
    for (std::size_t i = 0; i < n; ++i) bits |= static_cast<unsigned char>(p[i]);
  }
  return (bits & 0x8080808080808080u) == 0;
}

std::string to_upper_full(std::string_view utf8) {
  std::string out(utf8);
  if (is_ascii(utf8)) {
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  out.resize(utf8.size() * 3 + 8);
  int32_t n = ucasemap_utf8ToUpper(root_case_map(), out.data(), static_cast<int32_t>(out.size()),
                                   utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // ICU does nothing when handed a status that already holds an error, so it is cleared before
    // the retry. The overflowing call returned the full length needed, which sizes the second
    // buffer.
    status = U_ZERO_ERROR;
    out.resize(static_cast<std::size_t>(n));
    n = ucasemap_utf8ToUpper(root_case_map(), out.data(), static_cast<int32_t>(out.size()),
                             utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  }
  // Text that ICU cannot convert comes back unchanged.
  if (U_FAILURE(status)) return std::string(utf8);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace tickvane::core
