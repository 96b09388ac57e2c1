/*
 * Upper-cases UTF-8 text: pure ASCII is converted byte by byte, anything else by ICU through a
 * case map that each thread opens on first use and keeps.
 */
#include "core/text.hpp"

#include <unicode/ucasemap.h>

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

std::string to_upper_full(std::string_view utf8) {
  bool ascii = true;
  // Unsigned, since a signed char would turn bytes from 0x80 up negative and pass them as ASCII.
  for (unsigned char c : utf8) ascii = ascii && c < 0x80;
  std::string out(utf8);
  if (ascii) {
    for (char& c : out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return out;
  }
  UErrorCode status = U_ZERO_ERROR;
  out.resize(utf8.size() * 3 + 8);
  int32_t n = ucasemap_utf8ToUpper(root_case_map(), out.data(), static_cast<int32_t>(out.size()),
                                   utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  // On overflow n is the full length needed; status is reset because ICU calls return at once when
  // handed a failure.
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    status = U_ZERO_ERROR;
    out.resize(static_cast<std::size_t>(n));
    n = ucasemap_utf8ToUpper(root_case_map(), out.data(), static_cast<int32_t>(out.size()),
                             utf8.data(), static_cast<int32_t>(utf8.size()), &status);
  }
  // A retry that exactly fills the buffer leaves only a not-terminated warning, which U_FAILURE
  // does not count.
  if (U_FAILURE(status)) return std::string(utf8);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

}  // namespace tickvane::core
