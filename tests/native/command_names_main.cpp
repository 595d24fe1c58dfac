// Prints every command the shell decodes, one a line: its name, then the
// names of the arguments it reads. The views' test holds their list of
// commands and arguments to this one.
#include <iostream>

#include "shell/requests.hpp"

int main() {
  for (const auto& [name, arguments] : dorvelle::shell::command_signatures()) {
    std::cout << name;
    for (std::string_view argument : arguments) std::cout << ' ' << argument;
    std::cout << '\n';
  }
  return 0;
}
