// Build step: compresses every file of the built web content separately with
// Brotli and writes a C++ source holding the table as constant data.
#include <brotli/encode.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string compress(const std::string& data) {
  std::string out(BrotliEncoderMaxCompressedSize(data.size()) + 64, '\0');
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_MAX_WINDOW_BITS, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli failed");
  }
  out.resize(size);
  return out;
}

// A string literal of octal escapes: the compiler reads these far faster
// than a brace list of numbers.
void write_literal(std::ostream& out, const std::string& bytes) {
  out << '"';
  int column = 0;
  for (unsigned char c : bytes) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "\\%o", c);
    out << buffer;
    column += static_cast<int>(std::string_view(buffer).size());
    if (column > 100) {
      out << "\"\n\"";
      column = 0;
    }
  }
  out << '"';
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: generate_content_table WEB_DIST OUT.cpp\n";
    return 2;
  }
  const fs::path root = argv[1];
  std::vector<std::string> paths;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_regular_file()) continue;
    paths.push_back("/" + fs::relative(entry.path(), root).generic_string());
  }
  std::sort(paths.begin(), paths.end());
  if (std::find(paths.begin(), paths.end(), "/index.html") == paths.end()) {
    std::cerr << "generate_content_table: no index.html in " << root << "\n";
    return 1;
  }

  std::ostringstream out;
  out << "// Generated at build time from the web content. Do not edit.\n"
      << "#include \"content/content_table.hpp\"\n\n"
      << "namespace dorvelle::content {\nnamespace {\n"
      << "using namespace std::literals;\n"
      << "constexpr Entry table[] = {\n";
  std::size_t served = 0, stored = 0;
  for (const auto& path : paths) {
    const std::string body = read_file(root / path.substr(1));
    const std::string packed = compress(body);
    served += body.size();
    stored += packed.size();
    out << "  {\"" << path << "\"sv,\n   ";
    write_literal(out, packed);
    out << "sv,\n   " << body.size() << "u},\n";
  }
  out << "};\n}  // namespace\n\n"
      << "std::span<const Entry> embedded_table() { return table; }\n\n"
      << "}  // namespace dorvelle::content\n";

  const fs::path target = argv[2];
  const std::string text = out.str();
  if (fs::exists(target) && read_file(target) == text) return 0;  // keep the compile cached
  std::ofstream(target, std::ios::binary) << text;
  std::cout << "content table: " << paths.size() << " entries, " << served << " bytes served, " << stored
            << " stored\n";
  return 0;
}
