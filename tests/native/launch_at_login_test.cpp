/*
 * Checks the files that start the program at login: a launch agent property list and an XDG
 * autostart entry. The text builders are tested first, against exact text and, where the tools are
 * installed, by letting xmllint and gio read the result. The rest drives LaunchAtLogin in a
 * temporary directory: enable() writes the builder's text, is_enabled() judges by what is at the
 * entry's path, and disable() removes it. The entry on disk is what counts as the setting, so the
 * tests change it behind the object's back and ask again.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/memory/memory_platform.hpp"
#include "services/launch_at_login.hpp"
#include "test_files.hpp"

using namespace dorvelle::services;
namespace fs = std::filesystem;

namespace {

using dorvelle::testing::read_file;
using dorvelle::testing::TempDir;

// Makes the folders on the way, writes the body and lets the owner run it. The stream is a
// temporary that closes at the end of its statement, so the body is on disk before anyone starts
// the program.
fs::path make_program(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << body;
  fs::permissions(path, fs::perms::owner_all);
  return path;
}

// The shell's "command -v" exits with 0 when it finds the tool. Tests that need an outside reader
// skip themselves when it does not.
bool have(const char* tool) {
  return std::system(("command -v " + std::string(tool) + " >/dev/null 2>&1").c_str()) == 0;
}

// Inside single quotes the shell takes everything literally except the quote itself. Each one
// therefore closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
// The awkward paths below, with $ and backticks, depend on this.
std::string shell_quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

// Compares the whole text, including that no newline follows the last line. In the path & and <
// are escaped while a lone > stays as it is.
TEST(LaunchAgentFile, IsTwelveExactLines) {
  struct Case {
    const char* name;
    std::string path;
    // The one line that changes with the path; the other eleven are the same for both cases.
    std::string line8;
  };
  const Case cases[] = {
      {"the bundle's executable", "/Applications/Dorvelle.app/Contents/MacOS/dorvelle",
       "  <array><string>/Applications/Dorvelle.app/Contents/MacOS/dorvelle</string></array>"},
      {"ampersand and angle bracket", "/Users/a&b/<x>/Dorvelle.app/Contents/MacOS/dorvelle",
       "  <array><string>/Users/a&amp;b/&lt;x>/Dorvelle.app/Contents/MacOS/dorvelle</string></array>"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(launch_agent_plist("Dorvelle", {c.path}),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
              "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
              "<plist version=\"1.0\">\n"
              "  <dict>\n"
              "  <key>Label</key>\n"
              "  <string>Dorvelle</string>\n"
              "  <key>ProgramArguments</key>\n" +
                  c.line8 +
                  "\n"
                  "  <key>RunAtLoad</key>\n"
                  "  <true/>\n"
                  "  </dict>\n"
                  "</plist>");
  }
}

TEST(LaunchAgentFile, StaysWellFormedXmlForAwkwardPaths) {
  if (!have("xmllint")) GTEST_SKIP() << "xmllint is not installed";
  TempDir temp;
  // The third path matters because XML does not allow a bare "]]>" in text, so there the > cannot
  // be left alone as it is elsewhere.
  for (const char* path : {"/a&b/c", "/a<b/c", "/a]]>b/c", "/a \"q\" 'r'/c"}) {
    SCOPED_TRACE(path);
    const fs::path file = temp.path / "Dorvelle.plist";
    std::ofstream(file, std::ios::binary) << launch_agent_plist("Dorvelle", {path});
    // Well-formed, and the one string reads back as the path (no DTD fetch).
    const std::string command = "xmllint --nonet --xpath 'string(//array/string)' " +
                                shell_quote(file.string()) + " 2>/dev/null";
    FILE* out = ::popen(command.c_str(), "r");
    ASSERT_NE(out, nullptr);
    char buffer[512] = {};
    // One byte less than the buffer is asked for, and the string is built from the count that was
    // read.
    const std::size_t got = std::fread(buffer, 1, sizeof buffer - 1, out);
    // Closing the pipe gives the exit status of xmllint, which is not 0 when the file cannot be
    // parsed.
    EXPECT_EQ(::pclose(out), 0);
    // The newline is added by xmllint when it prints the string; it is not part of the path.
    EXPECT_EQ(std::string(buffer, got), std::string(path) + "\n");
  }
}

// A plain path stays bare, while a space or a character such as & puts the whole path in quotes. A
// percent sign is doubled, because a single one starts a field code in an Exec line, but it does
// not call for quotes by itself.
TEST(AutostartEntry, QuotesTheExecutableAsOneArgument) {
  struct Case {
    const char* path;
    const char* exec;
  };
  const Case cases[] = {
      {"/usr/bin/dorvelle", "/usr/bin/dorvelle"},
      {"/home/a b/dorvelle", "\"/home/a b/dorvelle\""},
      {"/opt/x&y/dorvelle", "\"/opt/x&y/dorvelle\""},
      // Inside quotes " ` $ \ take a backslash, which the string value doubles.
      {"/opt/say \"hi\"/dorvelle", "\"/opt/say \\\\\"hi\\\\\"/dorvelle\""},
      {"/opt/$HOME/dorvelle", "\"/opt/\\\\$HOME/dorvelle\""},
      {"/opt/100%/dorvelle", "/opt/100%%/dorvelle"},
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_exec_argument(c.path), c.exec) << c.path;

  EXPECT_EQ(autostart_entry("Dorvelle", "/home/a b/dorvelle"),
            "[Desktop Entry]\n"
            "Type=Application\n"
            "Name=Dorvelle\n"
            "Exec=\"/home/a b/dorvelle\"\n"
            "Terminal=false\n"
            "X-GNOME-Autostart-enabled=true\n");
}

// GLib's own desktop entry launcher runs the Exec line: the program must start
// from its awkward path and receive no arguments.
TEST(AutostartEntry, LaunchesThroughARealDesktopEntryReader) {
  if (!have("gio")) GTEST_SKIP() << "gio is not installed";
  TempDir temp;
  // The program leaves its line here, which is the proof that it ran.
  const fs::path seen = temp.path / "seen";
  // ("%" is left out: GLib refuses the "%%" the entry rules ask for in a
  // program path, and drops a lone "%" with the next character.)
  for (const char* dir : {"a b", "x&y", "say \"hi\" 'there'", "$HOME and `tick`"}) {
    SCOPED_TRACE(dir);
    // Removes the line of the round before, or the wait below could end on it at once.
    fs::remove(seen);
    // The script writes the path it was started by and the number of its arguments, so a path
    // split at a space would show in both.
    const fs::path program = make_program(
        temp.path / dir / "dorvelle", "#!/bin/sh\necho \"$0|$#\" > " + shell_quote(seen.string()) + "\n");
    LaunchAtLogin login(LoginMechanism::xdg_autostart, temp.path / "autostart" / "Dorvelle.desktop",
                        "Dorvelle", program.string());
    ASSERT_TRUE(login.enable().ok());
    const std::string command = "gio launch " + shell_quote(login.file().string()) + " >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // gio hands the launch off and returns: wait for the whole line, however
    // busy the machine (the limit only bounds a failure).
    const auto whole = [&] {
      // The file can exist while it is still empty or half written. The newline comes last, so it
      // marks the line as whole.
      const std::string text = fs::exists(seen) ? read_file(seen) : std::string();
      return !text.empty() && text.back() == '\n';
    };
    // At most 3000 waits of 20 ms, which is about a minute.
    for (int i = 0; i < 3000 && !whole(); ++i) ::usleep(20000);
    EXPECT_EQ(read_file(seen), program.string() + "|0\n");
  }
}

// Takes both forms through on and off, each step done twice, and then tries two program paths that
// enable() has to refuse.
TEST(LaunchAtLogin, EnableDisableAndTheirFailures) {
  TempDir temp;
  const fs::path program = make_program(temp.path / "bin" / "dorvelle", "");
  for (auto mechanism : {LoginMechanism::launch_agent, LoginMechanism::xdg_autostart}) {
    const fs::path file = temp.path / (mechanism == LoginMechanism::launch_agent
                                           ? "LaunchAgents/Dorvelle.plist"
                                           : "config/autostart/Dorvelle.desktop");
    LaunchAtLogin login(mechanism, file, "Dorvelle", program.string());
    EXPECT_FALSE(login.is_enabled());
    ASSERT_TRUE(login.enable().ok()) << "the missing directory is made";
    const std::string first = read_file(file);
    // Enabling what is already on succeeds and leaves the same text, with nothing added.
    ASSERT_TRUE(login.enable().ok());
    EXPECT_EQ(read_file(file), first);
    EXPECT_TRUE(login.is_enabled());
    EXPECT_TRUE(login.disable().ok());
    // Turning off what is already off is a success too.
    EXPECT_TRUE(login.disable().ok());
    EXPECT_FALSE(login.is_enabled());
    EXPECT_FALSE(fs::exists(file));
  }

  struct Case {
    std::string executable;
    std::string message;
  };
  // The same program as above, which exists and can be run, so its path being relative is the only
  // thing to refuse.
  const fs::path relative = fs::relative(program, fs::current_path());
  const Case failures[] = {
      {"/no/such/dorvelle", "app path doesn't exist: /no/such/dorvelle"},
      {relative.string(), "app path is not absolute: " + relative.string()},
  };
  for (const auto& c : failures) {
    LaunchAtLogin login(LoginMechanism::launch_agent, temp.path / "LaunchAgents/Dorvelle.plist", "Dorvelle",
                        c.executable);
    auto enabled = login.enable();
    ASSERT_FALSE(enabled.ok());
    EXPECT_EQ(enabled.error().message, c.message);
    // A refused path must leave no entry behind, as its mere presence would read as on.
    EXPECT_FALSE(login.is_enabled());
  }
}

// For a launch agent it is enough that the file is there: this text is not even a property list
// and still reads as on.
TEST(LaunchAtLogin, AHandEditedFileCountsAsOnAndIsOverwritten) {
  TempDir temp;
  const fs::path program = make_program(temp.path / "dorvelle", "");
  const fs::path file = temp.path / "LaunchAgents" / "Dorvelle.plist";
  fs::create_directories(file.parent_path());
  // Made longer than the real text on purpose. If enable() wrote over the start without cutting
  // the file, the rest of the x's would remain and the comparison would fail.
  std::ofstream(file) << "edited by hand, and longer than the file that replaces it? no: " +
                             std::string(2000, 'x');
  LaunchAtLogin login(LoginMechanism::launch_agent, file, "Dorvelle", program.string());
  EXPECT_TRUE(login.is_enabled());
  ASSERT_TRUE(login.enable().ok());
  EXPECT_EQ(read_file(file), launch_agent_plist("Dorvelle", {program.string()}));
}

// A FIFO where the entry goes would hold the start (the tray asks whether it
// is on) and the toggle for ever: it is there, so on, and never written to.
TEST(LaunchAtLogin, AFifoInTheEntrysPlaceHoldsNothingUp) {
  TempDir temp;
  const fs::path program = make_program(temp.path / "dorvelle", "");
  const fs::path file = temp.path / "autostart" / "Dorvelle.desktop";
  fs::create_directories(file.parent_path());
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  LaunchAtLogin login(LoginMechanism::xdg_autostart, file, "Dorvelle", program.string());
  // A plain open for reading would wait here until someone opened the other end for writing.
  EXPECT_TRUE(login.is_enabled());
  const auto enabled = login.enable();
  ASSERT_FALSE(enabled.ok());
  EXPECT_NE(enabled.error().message.find("not a regular file"), std::string::npos)
      << enabled.error().message;
  // The refusal leaves the FIFO in place; it is not swapped for a regular file.
  EXPECT_TRUE(fs::is_fifo(file));
  // Turning off does not need a regular file: whatever enable() refused to write to can still be
  // removed.
  ASSERT_TRUE(login.disable().ok());
  EXPECT_FALSE(login.is_enabled());
}

// An autostart entry can be present and yet off, so here the contents are read. Hidden=true or
// X-GNOME-Autostart-enabled=false turns it off, with or without spaces around the sign, but only
// as a key of the [Desktop Entry] group; comments and other groups do not count.
TEST(LaunchAtLogin, AnEntryTheSessionTurnedOffReadsOffAndIsWrittenOnAgain) {
  TempDir temp;
  const fs::path program = make_program(temp.path / "dorvelle", "");
  const fs::path file = temp.path / "autostart" / "Dorvelle.desktop";
  LaunchAtLogin login(LoginMechanism::xdg_autostart, file, "Dorvelle", program.string());
  const std::string entry = autostart_entry("Dorvelle", program.string());
  struct Case {
    const char* name;
    std::string text;
    bool on;
  };
  const Case cases[] = {
      {"as written", entry, true},
      {"hidden", entry + "Hidden=true\n", false},
      {"hidden, spaced", entry + "Hidden = true\n", false},
      {"turned off by GNOME",
       "[Desktop Entry]\nType=Application\nExec=x\nX-GNOME-Autostart-enabled=false\n", false},
      {"hidden false", entry + "Hidden=false\n", true},
      {"hidden in another group", entry + "[Desktop Action quit]\nHidden=true\n", true},
      {"a comment", entry + "# Hidden=true\n", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::trunc) << c.text;
    EXPECT_EQ(login.is_enabled(), c.on);
    // Asked in each case, also when the entry already reads as on: the text is put back exactly,
    // so extra keys and groups are dropped.
    ASSERT_TRUE(login.enable().ok());
    EXPECT_TRUE(login.is_enabled());
    EXPECT_EQ(read_file(file), entry);
  }
}

TEST(LaunchAtLogin, TheFileGoesWhereThePlatformSaysInItsForm) {
  TempDir temp;
  const fs::path program = make_program(temp.path / "bin" / "dorvelle", "");
  // The platform will name this link as the executable, to see which of the two paths ends up in
  // the entry.
  fs::create_symlink(program, temp.path / "dorvelle-link");
  fs::create_directories(temp.path / "Library");  // a launch agent's folder is made in it
  struct Case {
    LoginMechanism form;
    fs::path directory;
    const char* file_name;
  };
  const Case cases[] = {
      {LoginMechanism::launch_agent, temp.path / "Library" / "LaunchAgents", "Dorvelle.plist"},
      {LoginMechanism::xdg_autostart, temp.path / "config" / "autostart", "Dorvelle.desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.file_name);
    dorvelle::platform::MemoryPlatform platform;
    platform.executable = temp.path / "dorvelle-link";
    // The platform gives the form and the folder; the file's name is the program's name with the
    // ending that goes with the form.
    platform.login_items = dorvelle::platform::LoginItemPlace{c.form, c.directory};
    LaunchAtLogin login = LaunchAtLogin::for_this_system(platform, "Dorvelle");
    EXPECT_EQ(login.file(), c.directory / c.file_name);
    // Worked out with canonical() and not taken from `program`, since the temporary folder may
    // itself be reached through a link.
    const std::string resolved = fs::canonical(program).string();
    EXPECT_EQ(login.executable(), resolved) << "the link is resolved";
    ASSERT_TRUE(login.enable().ok());
    // The entry holds the real path, so it goes on working if the link is later removed or pointed
    // elsewhere.
    EXPECT_EQ(read_file(login.file()), c.form == LoginMechanism::launch_agent
                                           ? launch_agent_plist("Dorvelle", {resolved})
                                           : autostart_entry("Dorvelle", resolved));
  }
}
