#include <iostream>
#include <memory>

#include "main/foreground.hpp"
#include "main/runtime.hpp"
#include "main/settings.hpp"

int main(int argc, char** argv) {
  using namespace tickvane;
  std::unique_ptr<Runtime> runtime;
  try {
    runtime = std::make_unique<Runtime>();
  } catch (const std::exception& e) {
    std::cerr << "Failed building the Runtime: " << e.what() << "\n";
    return 1;
  }
  ParseOutcome settings = parse_args(argc, argv, std::cout, std::cerr);
  if (const int* status = std::get_if<int>(&settings)) return *status;

  Status result = run_foreground(std::get<Args>(settings), runtime->context());
  if (!result) {
    std::cerr << "Error: " << result.error().describe() << "\n";
    return 1;
  }
  return 0;
}
