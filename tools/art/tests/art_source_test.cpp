// A slip in a hand-edited grid must stop the build with the place of the
// slip, never produce a quietly broken atlas.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <regex>

#include "run_generator.hpp"

namespace {

// Binary mode keeps line ends as stored, since the patterns match on "\n". A file that can't be
// opened reads as empty text, so no slip matches and the test stops at its "did not apply" check.
std::string read_text(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void write_text(const fs::path& p, const std::string& s) { std::ofstream(p, std::ios::binary) << s; }

// One deliberate mistake: the first match of pattern in file becomes replacement, where $1 puts
// back the captured text before the damage.
struct Slip {
  const char* name;
  const char* file;
  const char* pattern;      // regex over the file's text
  const char* replacement;  // what the match becomes
  const char* message;      // part of the error the generator must print
};

class SourceSlip : public ::testing::TestWithParam<Slip> {};

TEST_P(SourceSlip, FailsNamingTheFileAndWritesNothing) {
  const auto& slip = GetParam();
  auto art = fresh_dir("src");
  // The slip goes into a copy, so the real art stays untouched and each case starts from it with
  // one fault.
  fs::copy(ART_SOURCE_DIR, art, fs::copy_options::recursive);
  const auto file = art / slip.file;
  const auto text = read_text(file);
  const auto changed = std::regex_replace(text, std::regex(slip.pattern), slip.replacement,
                                          std::regex_constants::format_first_only);
  // A pattern that no longer matches would leave valid art, and the later failures would then
  // wrongly point at the generator.
  ASSERT_NE(changed, text) << "the slip did not apply";
  write_text(file, changed);

  auto out = fresh_dir("slip-out");
  auto run = run_generator(out, art);
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.stderr_text.find(slip.file), std::string::npos) << run.stderr_text;
  EXPECT_NE(run.stderr_text.find(slip.message), std::string::npos) << run.stderr_text;
  // fresh_dir has already made out itself, so the missing atlas inside it shows that the generator
  // stopped before writing.
  EXPECT_FALSE(fs::exists(out / "atlas"));
  fs::remove_all(art);
  fs::remove_all(out);
}

// Patterns double the backslash to reach the regex engine, while replacements hold real newlines.
// RaggedRow captures the first row under the first body header and adds one "." to it, so that row
// is one cell too wide.
const Slip slips[] = {
    {"UnknownColour", "ned.txt", "(\\[body[^\\]]*\\]\\n).", "$1~", "not in the palette"},
    {"RaggedRow", "ned.txt", "(\\[body[^\\]]*\\]\\n[^\\n]*)\\n", "$1.\n", "row width"},
    {"WrongStep", "ned.txt", "step 3", "step 4", "move by 3"},
    {"MissingPose", "kit.txt", "pose 8 =[^\\n]*\\n", "", "pose 8 is missing"},
    {"PoseBeyondTheDrawnCells", "sit.txt", "pose 8 =", "pose 9 =", "pose must be 0 to 8"},
    {"UnknownLayer", "post.txt", "pose 5 = ", "pose 5 = satchel ", "unknown layer satchel"},
    {"ShadowListed", "moe.txt", "pose 0 = ", "pose 0 = shadow ", "drawn first"},
    {"BadPalette", "palette.txt", "\\nK [0-9a-fA-F]{6}", "\nK 12345", "six hex digits"},
    {"TrayWithTwoInks", "icons.txt", "(\\[tray\\][^X]*)X", "$1K", "exactly one colour"},
};
INSTANTIATE_TEST_SUITE_P(Slips, SourceSlip, ::testing::ValuesIn(slips),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
