// dorvelle-art OUT [--art DIR]: writes the sprite atlases with their
// manifest, portraits, icons and the contact sheet generated from the art
// source into OUT.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "art_source.hpp"
#include "manifest.hpp"
#include "png_write.hpp"
#include "render.hpp"

#ifndef DORVELLE_ART_SOURCE_DIR
#define DORVELLE_ART_SOURCE_DIR "art"
#endif

namespace fs = std::filesystem;

namespace {

// Writes beside the target and renames, so an interrupted run never leaves a
// half-written file that a later build would take as current. `write` writes
// the path it is given and returns what went wrong, or nothing.
template <typename Write>
bool emit_with(const fs::path& path, Write write) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  auto tmp = path;
  tmp += ".tmp";
  auto err = write(tmp);
  if (err.empty()) {
    fs::rename(tmp, path, ec);
    if (!ec) return true;
    err = path.string() + ": " + ec.message();
  }
  fs::remove(tmp, ec);
  std::fprintf(stderr, "dorvelle-art: %s\n", err.c_str());
  return false;
}

bool emit(const fs::path& path, const art::Image& img) {
  return emit_with(path, [&](const fs::path& to) { return art::write_png(to.string(), img); });
}

bool emit(const fs::path& path, const std::string& text) {
  return emit_with(path, [&](const fs::path& to) -> std::string {
    std::ofstream out(to, std::ios::binary);
    out << text;
    out.close();
    return out ? "" : to.string() + ": cannot write";
  });
}

}  // namespace

int main(int argc, char** argv) {
  std::string out, dir = DORVELLE_ART_SOURCE_DIR;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--art" && i + 1 < argc) {
      dir = argv[++i];
    } else if (out.empty() && !a.empty() && a[0] != '-') {
      out = a;
    } else {
      out.clear();
      break;
    }
  }
  if (out.empty()) {
    std::fprintf(stderr, "usage: dorvelle-art OUT [--art DIR]\n");
    return 2;
  }
  auto loaded = art::load_source(dir);
  if (!loaded.source) {
    std::fprintf(stderr, "dorvelle-art: %s\n", loaded.error->text().c_str());
    return 1;
  }
  const auto& src = *loaded.source;
  const fs::path root(out);
  bool ok = true;
  std::vector<art::Image> atlases, portraits;
  for (const auto& c : art::cast) {
    const auto& m = src.members.at(c.id);
    atlases.push_back(art::render_atlas(m, src.palette));
    portraits.push_back(art::render_portrait(m, src.palette));
    ok &= emit(root / "atlas" / (std::string(c.id) + ".png"), atlases.back());
    ok &= emit(root / "banana" / (std::string(c.id) + ".png"), portraits.back());
  }
  ok &= emit(root / "atlases.json", art::atlas_manifest(src));
  ok &= emit(root / "icons" / "tray.png",
             art::with_outline(art::render_grid(src.icons.tray, src.palette), src.palette.at('W').colour));
  ok &= emit(root / "icons" / "32x32.png", art::render_grid(src.icons.small, src.palette));
  // The larger icons are ned smiling, scaled by whole factors so pixels stay square.
  const auto ned = art::render_figure(src.members.at("ned"), src.palette, 1);
  const struct {
    const char* name;
    int size;
  } large[] = {{"128x128.png", 128},    {"128x128@2x.png", 256}, {"256x256.png", 256},
               {"256x256@2x.png", 512}, {"512x512.png", 512},    {"512x512@2x.png", 1024}};
  for (const auto& l : large) ok &= emit(root / "icons" / l.name, art::fit_square(ned, l.size));
  ok &= emit(root / "contact-sheet.png", art::render_contact_sheet(atlases, portraits));
  return ok ? 0 : 1;
}
