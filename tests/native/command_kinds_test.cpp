// Each command's declared reply kind is what it answers: every command is
// called once over the memory platform with arguments made from its own
// declared kinds, and its reply is held to the kind the views are told.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "bridge_fixture.hpp"
#include "shell/requests.hpp"

using dorvelle::testing::Answer;
using dorvelle::testing::BridgeTest;
using nlohmann::json;

namespace {

bool is_point(const json& v, const char* a, const char* b) {
  return v.is_object() && v.size() == 2 && v.contains(a) && v[a].is_number() && v.contains(b) &&
         v[b].is_number();
}

bool is_monitor(const json& v) {
  return v.is_object() && v.contains("name") && (v["name"].is_string() || v["name"].is_null()) &&
         is_point(v["position"], "x", "y") && is_point(v["size"], "width", "height") &&
         v["work_area"].is_object() && is_point(v["work_area"]["position"], "x", "y") &&
         is_point(v["work_area"]["size"], "width", "height") && v["scale_factor"].is_number();
}

bool all_of(const json& v, bool (*each)(const json&)) {
  if (!v.is_array()) return false;
  for (const auto& item : v)
    if (!each(item)) return false;
  return true;
}

// What a reply of each kind may be; the views' types say the same.
bool is_of_kind(std::string_view kind, const json& v) {
  static const std::map<std::string_view, bool (*)(const json&)> kinds{
      {"null", [](const json& x) { return x.is_null(); }},
      {"text", [](const json& x) { return x.is_string(); }},
      {"number", [](const json& x) { return x.is_number(); }},
      {"boolean", [](const json& x) { return x.is_boolean(); }},
      {"json", [](const json&) { return true; }},
      {"theme", [](const json& x) { return x == "light" || x == "dark"; }},
      {"position", [](const json& x) { return is_point(x, "x", "y"); }},
      {"size", [](const json& x) { return is_point(x, "width", "height"); }},
      {"monitor?", [](const json& x) { return x.is_null() || is_monitor(x); }},
      {"monitors", [](const json& x) { return all_of(x, is_monitor); }},
      {"texts", [](const json& x) { return all_of(x, [](const json& t) { return t.is_string(); }); }},
      {"jsons", [](const json& x) { return x.is_array(); }},
      {"entries",
       [](const json& x) {
         return all_of(x, [](const json& e) { return e.is_array() && e.size() == 2 && e[0].is_string(); });
       }},
  };
  const auto found = kinds.find(kind);
  return found != kinds.end() && found->second(v);
}

// A valid value for an argument of a kind, by the argument's name where the
// command needs a particular one.
json sample(std::string_view name, std::string_view kind, const std::string& sheet) {
  static const std::map<std::string_view, json> by_name{
      {"path", "dorvelle.json"},
      {"url", "https://example.org/"},
      {"event", "desk-saved"},
      {"target", "page"},
      {"time", "20:00"},
      {"frame",
       {{"cell", {{"x", 0}, {"y", 0}, {"width", 256}, {"height", 256}}},
        {"scale", 0.5},
        {"box", {{"width", 128}, {"height", 128}}},
        {"right", 8},
        {"bottom", 6},
        {"size", {{"width", 128}, {"height", 128}}}}},
  };
  if (name == "path" && !sheet.empty()) return sheet;
  if (const auto found = by_name.find(name); found != by_name.end()) return found->second;
  if (kind == "text") return "a";
  if (kind == "number") return 10;
  if (kind == "boolean") return true;
  if (kind == "rects") return json::array({{{"x", 0}, {"y", 0}, {"width", 10}, {"height", 10}}});
  return json::object();
}

}  // namespace

class CommandKinds : public BridgeTest {
 protected:
  // A store's write answers from its writer thread, by way of the loop.
  Answer answer_of(const json& message) {
    auto sent = platform.send_message(*desk, "dorvelle://localhost/index.html", message.dump());
    platform.drain();
    if (!sent->answer().answered) {
      (*stores.open("dorvelle.json"))->wait_for_writes();
      platform.drain();
    }
    return sent->answer();
  }
};

TEST_F(CommandKinds, EveryCommandAnswersWithTheKindItDeclares) {
  const std::string sheet = dorvelle::testing::app_sheet();
  ASSERT_FALSE(sheet.empty());
  // The sprite's commands need their sheet first, a reload a file written
  // after the store's reset; quit ends the loop.
  call({{"cmd", "window.set_sprite_sheet"}, {"args", {{"path", sheet}}}});
  auto signatures = dorvelle::shell::command_signatures();
  const auto rank = [](std::string_view name) {
    return name == "quit" ? 2 : name == "store.reload" ? 1 : 0;
  };
  std::stable_sort(signatures.begin(), signatures.end(),
                   [&](const auto& a, const auto& b) { return rank(a.name) < rank(b.name); });
  for (const auto& [name, arguments, reply] : signatures) {
    json args = json::object();
    for (const auto& argument : arguments)
      if (!argument.optional)
        args[std::string(argument.name)] = sample(argument.name, argument.kind,
                                                  name == "window.set_sprite_sheet" ? sheet : "");
    const Answer a = answer_of({{"cmd", name}, {"args", args}});
    ASSERT_TRUE(a.answered && !a.failed) << name << ": " << a.text;
    EXPECT_TRUE(is_of_kind(reply, json::parse(a.text)))
        << name << " declares " << reply << ", answered " << a.text;
  }
}
