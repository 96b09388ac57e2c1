#pragma once
// The root certificates built into the program (PEM), generated at build time.
#include <string_view>

namespace tickvane::feed {
std::string_view builtin_roots_pem();
}
