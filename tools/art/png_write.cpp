/*
 * Encodes an in-memory image as a PNG through libpng, turning each failure into a text that starts
 * with the path. A failure after the open leaves the partial file behind, which emit_with then
 * removes.
 */
#include "png_write.hpp"

#include <png.h>

#include <cstdio>
#include <vector>

namespace art {

namespace {

// libpng reports a failure by longjmp: the frame that calls setjmp holds
// nothing with a destructor and changes nothing after it.
bool encode(png_structp png, png_infop info, std::FILE* f, const Image& img, png_bytepp rows) {
  // Zero on the first pass; a libpng error in the calls below lands here again with a nonzero
  // value.
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, f);
  png_set_IHDR(png, info, img.width, img.height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, 9);
  png_set_rows(png, info, rows);
  png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
  return true;
}

}  // namespace

std::string write_png(const std::string& path, const Image& img) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return path + ": cannot be written";
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    return path + ": out of memory";
  }
  std::vector<png_bytep> rows(img.height);
  // Pointers into the image's own pixels, not copies, so img must outlive the encode call.
  for (int y = 0; y < img.height; ++y) rows[y] = const_cast<png_bytep>(img.at(0, y));
  const bool encoded = encode(png, info, f, img, rows.data());
  png_destroy_write_struct(&png, &info);
  if (!encoded) {
    std::fclose(f);
    return path + ": PNG encoding failed";
  }
  // Closing flushes buffered bytes, so a full disk may show up only here.
  if (std::fclose(f) != 0) return path + ": cannot be written";
  return {};
}

}  // namespace art
