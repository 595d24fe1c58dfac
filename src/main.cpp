#include "platform/gtk/gtk_platform.hpp"
#include "shell/app.hpp"

int main() { return dorvelle::shell::run_app(dorvelle::platform::make_gtk_platform); }
