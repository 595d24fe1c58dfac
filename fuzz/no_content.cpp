// The fuzzers' content table: empty. The bridge looks pictures up in it (a
// sprite sheet), and with nothing there every such call is refused. The
// program's images are empty too: the start puts them up and looks no
// further.
#include "content/content_table.hpp"
#include "shell/icons.hpp"

namespace dorvelle::content {

std::span<const Entry> embedded_table() { return {}; }

}  // namespace dorvelle::content

namespace dorvelle::shell {

platform::Image tray_icon() { return {}; }
platform::Image window_icon() { return {}; }

}  // namespace dorvelle::shell
