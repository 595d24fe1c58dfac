// Prints every command the shell decodes, one a line: its name, the kind of
// its reply, then each argument it reads as name:kind (name?:kind when it
// may be left out). The views' test holds their command list to this one.
// With --dictionary it prints a libFuzzer dictionary of the same words.
#include <iostream>
#include <set>
#include <string>
#include <string_view>

#include "shell/requests.hpp"

namespace {

void print_signatures() {
  for (const auto& [name, arguments, reply] : dorvelle::shell::command_signatures()) {
    std::cout << name << ' ' << reply;
    for (const auto& argument : arguments)
      std::cout << ' ' << argument.name << (argument.optional ? "?:" : ":") << argument.kind;
    std::cout << '\n';
  }
}

// Every command and argument name, quoted as JSON strings, and the file
// names a store call may give.
void print_dictionary() {
  std::set<std::string_view> words{"cmd",      "args", "dorvelle.json", "outbox.json", ".window-state.json",
                                   "../x.json"};
  for (const auto& [name, arguments, reply] : dorvelle::shell::command_signatures()) {
    words.insert(name);
    for (const auto& argument : arguments) words.insert(argument.name);
  }
  for (std::string_view word : words) std::cout << "\"\\\"" << word << "\\\"\"\n";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string_view(argv[1]) == "--dictionary") {
    print_dictionary();
  } else if (argc == 1) {
    print_signatures();
  } else {
    std::cerr << "usage: dorvelle-command-names [--dictionary]\n";
    return 2;
  }
  return 0;
}
