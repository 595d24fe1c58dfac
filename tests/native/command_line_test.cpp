/*
 * Follows a launch request from the words on the command line to its effect in the running app.
 * The first tests parse arguments into a `LaunchRequest` and check the action name that stands for
 * it; the last hands those names to an `App` over the in-memory platform and looks at the windows.
 * That last test is one continuous story: its steps build on the visibility and focus left by
 * those before, so their order matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/memory/memory_platform.hpp"
#include "shell/app.hpp"
#include "shell/command_line.hpp"
#include "test_files.hpp"

using dorvelle::platform::MemoryPlatform;
using dorvelle::platform::MemoryWindow;
using dorvelle::platform::Monitor;
using dorvelle::testing::TempDir;
using namespace dorvelle::shell;

TEST(CommandLine, ReadsTheRequestsAndRefusesTheRest) {
  // With `error` set the parse must fail and the other fields are not looked at; with a null
  // `error` all three are compared.
  struct Case {
    std::vector<std::string> arguments;
    LaunchRequest request;
    bool help, version;
    const char* error;  // part of the message, or none
  };
  // Asking for help does not end the reading: `-h --write` yields both help and the write request.
  // Repeating an option is harmless, two different requests are refused, and `--write=now` is
  // unknown as a whole because options take no value.
  const Case cases[] = {
      {{}, LaunchRequest::show, false, false, nullptr},
      {{"--write"}, LaunchRequest::write, false, false, nullptr},
      {{"--toggle"}, LaunchRequest::toggle, false, false, nullptr},
      {{"--write", "--write"}, LaunchRequest::write, false, false, nullptr},
      {{"--help"}, LaunchRequest::show, true, false, nullptr},
      {{"-h", "--write"}, LaunchRequest::write, true, false, nullptr},
      {{"--version"}, LaunchRequest::show, false, true, nullptr},
      {{"--write", "--toggle"},
       LaunchRequest::show,
       false,
       false,
       "--write and --toggle cannot be given together"},
      {{"--wirte"}, LaunchRequest::show, false, false, "unknown option --wirte"},
      {{"--write=now"}, LaunchRequest::show, false, false, "unknown option --write=now"},
      {{"-w"}, LaunchRequest::show, false, false, "unknown option -w"},
      {{"--"}, LaunchRequest::show, false, false, "unknown option --"},
      {{"page.txt"}, LaunchRequest::show, false, false, "unexpected argument page.txt"},
      {{"--toggle", ""}, LaunchRequest::show, false, false, "unexpected argument"},
  };
  for (const auto& c : cases) {
    std::string shown;
    // The brackets keep an empty argument visible in a failure: `--toggle` followed by one shows
    // as `[--toggle][]`.
    for (const auto& a : c.arguments) shown += "[" + a + "]";
    SCOPED_TRACE(shown);
    auto line = parse_command_line(c.arguments);
    if (c.error) {
      ASSERT_FALSE(line);
      EXPECT_NE(line.error().message.find(c.error), std::string::npos) << line.error().message;
      // A failed parse holds no value, so the checks below must not be reached.
      continue;
    }
    ASSERT_TRUE(line) << line.error().message;
    EXPECT_EQ(line->request, c.request);
    EXPECT_EQ(line->help, c.help);
    EXPECT_EQ(line->version, c.version);
  }
}

TEST(CommandLine, EveryRequestButAPlainStartHasAnActionTheAppTakes) {
  // A plain start is the request without a name, and handing the app an empty action, as the last
  // test does, means the same.
  EXPECT_EQ(action_name(LaunchRequest::show), "");
  const auto names = action_names();
  for (LaunchRequest r : {LaunchRequest::write, LaunchRequest::toggle}) {
    EXPECT_FALSE(action_name(r).empty());
    // A request whose name is missing from this list would be one the app does not announce.
    EXPECT_NE(std::find(names.begin(), names.end(), action_name(r)), names.end());
  }
  EXPECT_NE(usage_text().find("--write"), std::string::npos);
  EXPECT_NE(usage_text().find("--toggle"), std::string::npos);
}

// What the running app does with a request handed to it.
TEST(HandedRequests, WriteOpensThePageAndToggleFollowsTheTrayClick) {
  // Declared first, so the folder outlives the platform and the app that use it.
  TempDir temp;
  MemoryPlatform platform;
  platform.root = temp.path;
  platform.monitor_list = {Monitor{"m", {0, 0}, {1440, 900}, {{0, 25}, {1440, 875}}, 1.0}};
  App app(platform, *build_configuration());
  // The desk window exists from here on, visible, which is why the first toggle further down hides
  // it.
  ASSERT_TRUE(app.on_ready());
  auto* desk = platform.memory_window(kDeskLabel);
  ASSERT_NE(desk, nullptr);

  app.handle_request(action_name(LaunchRequest::write));
  auto* page = platform.memory_window(kPageLabel);
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->visible);
  EXPECT_FALSE(page->skip_taskbar) << "the page is found in the window list";
  EXPECT_TRUE(desk->skip_taskbar);

  // Again, with the page hidden behind others: the same page comes forward.
  page->focused = false;
  app.handle_request(action_name(LaunchRequest::write));
  // The same pointer as before: the page was brought forward and not made anew.
  EXPECT_EQ(platform.memory_window(kPageLabel), page);
  EXPECT_TRUE(page->focused);

  app.handle_request(action_name(LaunchRequest::toggle));
  EXPECT_FALSE(desk->visible);
  EXPECT_TRUE(page->visible) << "the toggle is the banana's only";
  app.handle_request(action_name(LaunchRequest::toggle));
  EXPECT_TRUE(desk->visible);
  EXPECT_TRUE(desk->focused);

  // A plain start shows the banana, and never hides it.
  ASSERT_TRUE(desk->hide());
  app.handle_request("");
  EXPECT_TRUE(desk->visible);
  // Sent a second time with the banana already in view, where a toggle would hide it.
  app.handle_request("");
  EXPECT_TRUE(desk->visible);
}
