// The settings store's file bytes, as any disk or hand edit may leave them.
// What loads must survive the store's own write: the text it writes back
// loads as the same object, so a rewrite never changes what was kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string_view>

#include "services/store_format.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto loaded = dorvelle::services::parse_object(text);
  if (!loaded) return 0;
  const std::string written = dorvelle::services::format_document(*loaded);
  auto again = dorvelle::services::parse_object(written);
  if (!again || *again != *loaded) {
    std::cerr << "the written form does not load back the same:\n" << written << "\n";
    std::abort();
  }
  // Written twice, the text is the same: the form is a fixed point.
  if (dorvelle::services::format_document(*again) != written) {
    std::cerr << "writing what was written changes it:\n" << written << "\n";
    std::abort();
  }
  return 0;
}
