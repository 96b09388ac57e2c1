#include <iostream>

#include "main/settings.hpp"

int main(int argc, char** argv) {
  auto outcome = tickvane::parse_args(argc, argv, std::cout, std::cerr);
  if (auto* code = std::get_if<int>(&outcome)) return *code;
  std::cerr << "Error: the screen is not built yet\n";
  return 1;
}
