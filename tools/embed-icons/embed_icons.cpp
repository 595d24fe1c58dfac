// Build step: decodes the status item images and writes them into a C++
// source as RGBA pixels, so the program reads no image file at run time.
#include <png.h>

#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Pixels {
  png_uint_32 width = 0, height = 0;
  std::vector<unsigned char> rgba;
};

bool decode(const char* path, Pixels& out) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path)) return false;
  image.format = PNG_FORMAT_RGBA;
  out.width = image.width;
  out.height = image.height;
  out.rgba.resize(PNG_IMAGE_SIZE(image));
  return png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr) != 0;
}

}  // namespace

// usage: embed_icons OUT.cpp NAME=PATH...
int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: embed_icons OUT.cpp NAME=FILE.png...\n";
    return 2;
  }
  std::ostringstream out;
  out << "// Generated at build time from the icon PNGs. Do not edit.\n"
      << "#include \"shell/icons.hpp\"\n\nnamespace dorvelle::shell {\n";
  for (int i = 2; i < argc; ++i) {
    const std::string arg = argv[i];
    const auto eq = arg.find('=');
    if (eq == std::string::npos) return 2;
    const std::string name = arg.substr(0, eq);
    Pixels pixels;
    if (!decode(arg.c_str() + eq + 1, pixels)) {
      std::cerr << "embed_icons: cannot read " << arg.substr(eq + 1) << "\n";
      return 1;
    }
    out << "\nplatform::Image " << name << "() {\n  static const unsigned char pixels[] = {";
    for (std::size_t b = 0; b < pixels.rgba.size(); ++b)
      out << (b % 24 ? "" : "\n    ") << static_cast<int>(pixels.rgba[b]) << ',';
    out << "\n  };\n  return {" << pixels.width << ", " << pixels.height
        << ", {pixels, pixels + sizeof pixels}};\n}\n";
  }
  out << "\n}  // namespace dorvelle::shell\n";
  std::ofstream(argv[1], std::ios::binary) << out.str();
  return 0;
}
