#pragma once
// A broken invariant ends the run so that libFuzzer keeps the input that broke it.
#include <cstdio>
#include <cstdlib>

namespace tickvane::fuzz {

inline void check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
  }
}

}  // namespace tickvane::fuzz
