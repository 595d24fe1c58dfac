#include "import.h"

ImportResult import_path(Store&, const std::filesystem::path&) {
  throw ImportError("import is not built yet.");
}

ImportResult import_bytes(Store&, std::string_view, std::string_view) {
  throw ImportError("import is not built yet.");
}
