/*
 * Sends the bridge messages as a view would and checks the answer together with what changed on
 * the in-memory platform. Every test starts from a new fixture holding the desk window alone, and
 * the event test opens the page through the bridge itself. Most messages go through `call`, which
 * serialises a JSON value, sends it from the desk unless told otherwise, and drains the platform's
 * queue before the answer is read. The last test sends raw text instead, since a serialised value
 * is always well-formed JSON.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "bridge_fixture.hpp"
#include "shell/bridge.hpp"

using namespace dorvelle::shell;
using dorvelle::testing::Answer;
using dorvelle::testing::BridgeTest;
using nlohmann::json;

// Pins the exact wording of each refusal. A call without `args` is read as one with no keys, so
// `set_title` alone reports a missing key, while `args` given as a text is refused for not being
// an object.
TEST_F(BridgeTest, RefusesWhatIsNotGranted) {
  struct Case {
    json message;
    std::string error;
  } cases[] = {
      {{{"cmd", "window.close"}}, "command window.close not found"},
      {{{"cmd", "window.hide"}}, "command window.hide not found"},
      {{{"cmd", "launch_at_login.enable"}}, "command launch_at_login.enable not found"},
      {{{"cmd", "set_title"}, {"args", {{"title", 5}}}},
       "invalid args `title` for command `set_title`: expected a text"},
      {{{"cmd", "set_title"}}, "invalid args `title` for command `set_title`: missing required key"},
      {{{"cmd", "set_title"}, {"args", "x"}}, "the arguments of `set_title` must be an object"},
      {{{"nope", 1}}, "a call names its command in `cmd`"},
      {{{"cmd", "opener.open_url"}, {"args", {{"url", "file:///etc/passwd"}}}},
       "opening file:///etc/passwd is not allowed"},
      {{{"cmd", "opener.open_url"}, {"args", {{"url", "javascript:alert(1)"}}}},
       "opening javascript:alert(1) is not allowed"},
  };
  for (const auto& c : cases) {
    const Answer a = call(c.message);
    EXPECT_TRUE(a.failed) << c.message.dump();
    EXPECT_EQ(a.text, c.error);
  }
  // The two refused addresses were not handed to the platform either.
  EXPECT_TRUE(platform.opened.empty());
}

TEST_F(BridgeTest, CallersOutsideTheAppLearnNothing) {
  // Nothing is run, and every message, whatever it names, gets the answer of
  // a reply let go: the webview answers each one, so silence is not possible.
  ASSERT_TRUE(platform.create_status_item({"main", {}, true, "", "", {}}));
  // `localhostevil` begins with the app's own host, so a comparison by prefix would let it in.
  for (const std::string uri : {"https://evil.example/index.html", "dorvelle://localhostevil/x",
                                "about:blank", "", "file:///index.html"}) {
    // A known command, an unknown one, one with arguments and a text that is no call at all: the
    // answers must not differ, or a caller could tell which commands exist.
    for (const json& message :
         {json{{"cmd", "quit"}}, json{{"cmd", "no_such_command"}},
          json{{"cmd", "set_title"}, {"args", {{"title", "taken over"}}}}, json("x")}) {
      const Answer a = call(message, nullptr, uri);
      EXPECT_TRUE(a.answered && a.failed) << uri << " " << message.dump();
      EXPECT_EQ(a.text, "no reply") << uri << " " << message.dump();
    }
  }
  // The effects `quit` and `set_title` would have had are absent.
  EXPECT_FALSE(platform.exit_code);
  EXPECT_EQ(platform.status_items()[0]->definition.title, "");
}

TEST_F(BridgeTest, QuitRepliesThenExitsInOrder) {
  bool hook_ran = false;
  platform.add_exit_hook([&] { hook_ran = true; });
  // `call` drains the queue before it returns, so the reply, the exit code and the hook can all be
  // checked right after it.
  const Answer a = call({{"cmd", "quit"}});
  EXPECT_EQ(a.text, "null");
  EXPECT_EQ(platform.exit_code, 0);
  EXPECT_TRUE(hook_ran);
}

TEST_F(BridgeTest, EventsReachListeningWindowsAsInertScript) {
  call({{"cmd", "open_page"}});
  auto* page = platform.memory_window("page");
  // Listening is registered for the window that sends the call, here the desk.
  call({{"cmd", "event.listen"}, {"args", {{"event", "desk-saved"}}}}, desk);
  call({{"cmd", "event.emit"}, {"args", {{"event", "desk-saved"}}}}, page);
  ASSERT_EQ(desk->scripts.size(), 1u);
  // The guard in front makes the script do nothing in a document that has not defined the object.
  // An event sent without a payload arrives as `null`.
  EXPECT_EQ(desk->scripts[0], "window.__dorvelle&&window.__dorvelle.dispatch(\"desk-saved\",null)");
  EXPECT_TRUE(page->scripts.empty());  // the page does not listen

  // A payload that tries to break out of the literal stays a string.
  call({{"cmd", "event.emit_to"},
        {"args", {{"target", "main"}, {"event", "desk-saved"}, {"payload", "\"); quit(); (\"\u2028"}}}},
       page);
  // The quotes are escaped, and so is U+2028, which JSON allows bare in a string but older
  // JavaScript treats as a line end.
  EXPECT_EQ(desk->scripts.back(),
            "window.__dorvelle&&window.__dorvelle.dispatch(\"desk-saved\",\"\\\"); quit(); "
            "(\\\"\\u2028\")");
  // Aimed at the page, the event passes the desk by although the desk listens for it: the count
  // stays at two, one script from `emit` and one from `emit_to`.
  call({{"cmd", "event.emit_to"}, {"args", {{"target", "page"}, {"event", "desk-saved"}}}}, page);
  EXPECT_EQ(desk->scripts.size(), 2u);

  call({{"cmd", "event.unlisten"}, {"args", {{"event", "desk-saved"}}}}, desk);
  call({{"cmd", "event.emit"}, {"args", {{"event", "desk-saved"}}}}, page);
  EXPECT_EQ(desk->scripts.size(), 2u);
}

TEST_F(BridgeTest, AMessageThatIsNotJsonSaysSo) {
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {R"({"cmd": "set_title", "args": {"title": "\ud800"}})",
       "a call is not JSON text: invalid string: surrogate U+D800..U+DBFF must be followed by "
       "U+DC00..U+DFFF"},
      {R"({"cmd": "set_title", "args": {"title": "\udc00"}})",
       "a call is not JSON text: invalid string: surrogate U+DC00..U+DFFF must follow U+D800..U+DBFF"},
      {"{\"cmd\": ", "a call is not JSON text: unexpected end of input; expected '[', '{', or a literal"},
      {R"({"cmd": "window.set_size", "args": {"width": 320, "height": 1e316}})",
       "a call is not JSON text: a number out of range"},
  };
  for (const auto& c : cases) {
    auto sent = platform.send_message(*desk, "dorvelle://localhost/index.html", c.text);
    platform.drain();
    const Answer a = sent->answer();
    EXPECT_TRUE(a.failed) << c.text;
    EXPECT_EQ(a.text, c.error);
  }
}
