// The fuzzers' content table: empty. The bridge looks pictures up in it (a
// sprite sheet), and with nothing there every such call is refused.
#include "content/content_table.hpp"

namespace dorvelle::content {

std::span<const Entry> embedded_table() { return {}; }

}  // namespace dorvelle::content
