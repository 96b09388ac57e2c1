#pragma once
// The root certificates built into the program (PEM), generated at build time.
#include <string_view>

namespace tickvane {
std::string_view builtin_roots_pem();
}
