#include <unistd.h>

#include <iostream>
#include <memory>

#include "main/foreground.hpp"
#include "main/runtime.hpp"
#include "main/settings.hpp"

namespace {

// Frames sent anywhere but a terminal would fill a file or a pipe all day while the
// terminal sits in raw mode: refuse before touching the terminal at all.
tickvane::Status check_output_is_a_terminal() {
  if (::isatty(STDOUT_FILENO)) return tickvane::ok_status();
  return tickvane::Error("Drawing the screen failed",
                         tickvane::Error("standard output is not a terminal"));
}

int report(const tickvane::Error& error) {
  std::cerr << "Error: " << error.describe() << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tickvane;
  using namespace tickvane::program;
  // The settings come first, before any descriptor is opened: with standard output
  // closed, the help text must fail on it, not land in a descriptor of ours.
  ParseOutcome settings = parse_args(argc, argv, std::cout, std::cerr);
  if (const int* status = std::get_if<int>(&settings)) return *status;
  hide_api_key(argc, argv);
  if (Status s = check_output_is_a_terminal(); !s) return report(s.error());

  std::unique_ptr<Runtime> runtime;
  try {
    runtime = std::make_unique<Runtime>();
  } catch (const std::exception& e) {
    std::cerr << "Failed building the Runtime: " << e.what() << "\n";
    return 1;
  }
  if (Status s = run_foreground(std::get<Args>(settings), runtime->context()); !s)
    return report(s.error());
  return 0;
}
