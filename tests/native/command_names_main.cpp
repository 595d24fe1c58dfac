// Prints the name of every command the shell decodes, one a line, for the
// views' test that holds their list of commands to this one.
#include <iostream>

#include "shell/requests.hpp"

int main() {
  for (std::string_view name : dorvelle::shell::command_names()) std::cout << name << '\n';
  return 0;
}
