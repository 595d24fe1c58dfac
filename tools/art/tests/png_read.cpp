/*
 * Reads the header fields through libpng's row-level interface with no conversions requested, then
 * copies the pixels if they are stored as non-interlaced 8-bit RGBA. Failures come back in the
 * result's error text rather than as exceptions.
 */
#include "png_read.hpp"

#include <png.h>

#include <cstdio>

Png read_png(const std::string& path) {
  Png out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    out.error = path + ": missing";
    return out;
  }
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng reports errors by jumping back here with a non-zero value, so this must be set before
  // the reads below.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(f);
    out.ok = false;
    out.error = path + ": not a readable PNG";
    return out;
  }
  png_init_io(png, f);
  png_read_info(png, info);
  out.width = png_get_image_width(png, info);
  out.height = png_get_image_height(png, info);
  out.colour_type = png_get_color_type(png, info);
  out.bit_depth = png_get_bit_depth(png, info);
  out.interlace = png_get_interlace_type(png, info);
  // Other formats still return ok with their header, but rgba stays empty because its layout
  // assumes four bytes a pixel.
  if (out.colour_type == PNG_COLOR_TYPE_RGBA && out.bit_depth == 8 && out.interlace == PNG_INTERLACE_NONE) {
    out.rgba.resize(std::size_t(out.width) * out.height * 4);
    std::vector<png_bytep> rows(out.height);
    // Rows point into one buffer: at width 16, row 2 starts at byte 128.
    for (unsigned y = 0; y < out.height; ++y) rows[y] = &out.rgba[std::size_t(y) * out.width * 4];
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  out.ok = true;
  return out;
}
