/*
 * Passes the arguments, minus the program name, and the GTK platform factory to run_app.
 */
#include <string>
#include <vector>

#include "platform/gtk/gtk_platform.hpp"
#include "shell/app.hpp"

int main(int argc, char** argv) {
  return dorvelle::shell::run_app(std::vector<std::string>(argv + 1, argv + argc),
                                  dorvelle::platform::make_gtk_platform);
}
