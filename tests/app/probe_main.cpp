// The real app with a scenario script added to every view and one more
// grant, `probe.report`, which prints what the views report on stdout.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>

#include "platform/gtk/gtk_platform.hpp"
#include "shell/app.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: dorvelle-probe SCENARIO.js\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  std::ostringstream script;
  script << in.rdbuf();
  dorvelle::shell::TestHooks hooks;
  hooks.extra_script = script.str();
  hooks.extend = [](dorvelle::shell::App& app) {
    app.bridge().grant("probe.report", [](dorvelle::shell::Bridge::Call& call) {
      std::cout << "report " << call.args.dump() << std::endl;
      call.value(nullptr);
    });
  };
  return dorvelle::shell::run_app(dorvelle::platform::make_gtk_platform, &hooks);
}
