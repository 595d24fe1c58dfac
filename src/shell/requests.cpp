/*
 * Turns the JSON text of a call into a typed request, in two steps: the message is split into
 * command name and arguments, then a table finds the decoder for that name. The table, the
 * decoders and the signature list are all generated from the alternatives of the `Request`
 * variant, each of which supplies its name, its reply and, where it takes any, its arguments.
 * Failures come back as error results with a text for the caller, not as exceptions.
 */
#include "shell/requests.hpp"

#include <cmath>
#include <map>
#include <optional>
#include <utility>

namespace dorvelle::shell {

using nlohmann::json;

namespace {

// What is wrong with a message that is not JSON text (a lone surrogate in a
// text, most often), without echoing the message back.
std::string why_not_json(const std::string& text) {
  // Parses a second time, now with exceptions, because the quiet parse tells only that it failed.
  try {
    [[maybe_unused]] const json parsed = json::parse(text);  // only how it fails is wanted
  } catch (const json::parse_error& error) {
    std::string what = error.what();
    // Keeps the part of the library's text between these two marks: "... while parsing value -
    // invalid literal; last read: 'x'" becomes "invalid literal". The part cut off at the end is
    // the one that quotes the input.
    const auto start = what.find(" - ");
    const auto end = what.find("; last read");
    if (start != std::string::npos)
      what = what.substr(start + 3, end == std::string::npos ? end : end - start - 3);
    return "a call is not JSON text: " + what;
  } catch (const json::out_of_range&) {
    // A number beyond a double's range.
    return "a call is not JSON text: a number out of range";
  }
  return "a call is not JSON text";
}

Error invalid(std::string_view cmd, const char* name, const char* expected) {
  return fail("invalid args `" + std::string(name) + "` for command `" + std::string(cmd) +
              "`: " + expected);
}

// Reads one argument into `into`; the member's type says what it must be.
std::optional<Error> read(std::string_view cmd, json& args, const char* name,
                          [[maybe_unused]] bool optional, std::string& into) {
  // Asked first because `[]` on a missing key would insert a null. A text is required whatever
  // `optional` says, as are the booleans, numbers and rectangles below.
  if (!args.contains(name)) return invalid(cmd, name, "missing required key");
  json& value = args[name];
  if (!value.is_string()) return invalid(cmd, name, "expected a text");
  // Moves the text out of the arguments, so an argument can be read only once.
  into = std::move(value.get_ref<std::string&>());
  return std::nullopt;
}

std::optional<Error> read(std::string_view cmd, json& args, const char* name,
                          [[maybe_unused]] bool optional, bool& into) {
  if (!args.contains(name)) return invalid(cmd, name, "missing required key");
  const json& value = args[name];
  if (!value.is_boolean()) return invalid(cmd, name, "expected true or false");
  into = value.get<bool>();
  return std::nullopt;
}

std::optional<Error> read(std::string_view cmd, json& args, const char* name,
                          [[maybe_unused]] bool optional, double& into) {
  if (!args.contains(name)) return invalid(cmd, name, "missing required key");
  const json& value = args[name];
  if (!value.is_number()) return invalid(cmd, name, "expected a number");
  into = value.get<double>();
  if (!std::isfinite(into)) return invalid(cmd, name, "expected a finite number");
  return std::nullopt;
}

std::optional<Error> read(std::string_view cmd, json& args, const char* name,
                          [[maybe_unused]] bool optional, std::vector<platform::LogicalRect>& into) {
  if (!args.contains(name)) return invalid(cmd, name, "missing required key");
  const json& value = args[name];
  const char* expected = "expected a list of rectangles {x, y, width, height}";
  if (!value.is_array()) return invalid(cmd, name, expected);
  into.clear();
  // A bad item fails the whole list. The rectangles already added stay in `into`, but `decode`
  // then returns the error and drops the request.
  for (const json& item : value) {
    if (!item.is_object()) return invalid(cmd, name, expected);
    platform::LogicalRect rect;
    // Pairs each key with the address of the member it fills, so one loop checks and stores all
    // four. Other keys in the item are ignored.
    for (const auto& [key, member] : {std::pair{"x", &rect.x}, std::pair{"y", &rect.y},
                                      std::pair{"width", &rect.width}, std::pair{"height", &rect.height}}) {
      const auto found = item.find(key);
      if (found == item.end() || !found->is_number()) return invalid(cmd, name, expected);
      *member = found->get<double>();
      if (!std::isfinite(*member)) return invalid(cmd, name, expected);
    }
    // Zero is allowed, so an empty rectangle passes.
    if (rect.width < 0 || rect.height < 0)
      return invalid(cmd, name, "expected no negative width or height");
    into.push_back(rect);
  }
  return std::nullopt;
}

// Takes a value of any JSON type unchecked, so its shape is left to whoever uses the request. It
// is also the one overload that heeds `optional`: an absent key becomes null, the same as an
// explicit null.
std::optional<Error> read(std::string_view cmd, json& args, const char* name, bool optional, json& into) {
  if (!args.contains(name)) {
    if (!optional) return invalid(cmd, name, "missing required key");
    into = nullptr;
    return std::nullopt;
  }
  into = std::move(args[name]);
  return std::nullopt;
}

// Builds one request type from the arguments. The type of each member picks the `read` overload,
// so a member of a new type needs an overload of its own.
template <class R>
Result<Request> decode(json& args) {
  R request{};
  // A request without `arguments()` skips this block, and whatever arguments were sent with it are
  // ignored.
  if constexpr (requires { R::arguments(); }) {
    std::optional<Error> failed;
    // Unpacks the tuple of argument descriptions; each `member` is a pointer to the field of
    // `request` that its value goes into.
    std::apply(
        [&](const auto&... argument) {
          // In order, stopping at the first that fails.
          ((failed ? void()
                   : void(failed = read(R::name, args, argument.name, argument.optional,
                                        request.*argument.member))),
           ...);
        },
        R::arguments());
    if (failed) return *failed;
  }
  return Request{std::move(request)};
}

using Decoder = Result<Request> (*)(json& args);

// Built on first use and kept for the rest of the run. A type added to `Request` gets its entry
// without a change here. The names must differ, since a map holds one entry per key, and must
// outlive the table, since the keys are only views of them.
const std::map<std::string_view, Decoder, std::less<>>& decoders() {
  static const auto table = []<std::size_t... I>(std::index_sequence<I...>) {
    return std::map<std::string_view, Decoder, std::less<>>{
        {std::variant_alternative_t<I, Request>::name, &decode<std::variant_alternative_t<I, Request>>}...};
  }
  (std::make_index_sequence<std::variant_size_v<Request>>());
  return table;
}

}  // namespace

Result<Message> read_message(const std::string& text) {
  json parsed = json::parse(text, nullptr, false);
  // The slower parse that explains the failure runs only here, on text already known to be bad.
  if (parsed.is_discarded()) return fail(why_not_json(text));
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string())
    return fail("a call names its command in `cmd`");
  Message message{parsed["cmd"].get<std::string>()};
  // A null `args` counts the same as none at all; another non-object, such as a list, is refused.
  if (parsed.contains("args") && !parsed["args"].is_null()) {
    if (!parsed["args"].is_object())
      return fail("the arguments of `" + message.cmd + "` must be an object");
    message.args = std::move(parsed["args"]);
  }
  return message;
}

// Taken whole: the decoders move the arguments out of it.
Result<Request> decode_request(Message message) {  // NOLINT(performance-unnecessary-value-param)
  const auto& table = decoders();
  auto decoder = table.find(message.cmd);
  if (decoder == table.end()) return fail("command " + message.cmd + " not found");
  // The decoder empties this function's own copy of the message, never the caller's.
  return decoder->second(message.args);
}

// Names come in the order of the variant's alternatives, not sorted as in the decoder table.
std::vector<std::string_view> command_names() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return std::vector<std::string_view>{std::variant_alternative_t<I, Request>::name...};
  }
  (std::make_index_sequence<std::variant_size_v<Request>>());
}

// Describes a request from the same `arguments()` that `decode` reads, so the two cannot drift
// apart. The kind comes from the member's declared type; the `R{}` inside `decltype` is never
// evaluated.
template <class R>
CommandSignature signature_of() {
  CommandSignature signature{R::name, {}, R::reply};
  if constexpr (requires { R::arguments(); })
    std::apply(
        [&](const auto&... argument) {
          (signature.arguments.push_back({argument.name,
                                          kind_of<std::remove_cvref_t<decltype(R{}.*argument.member)>>,
                                          argument.optional}),
           ...);
        },
        R::arguments());
  return signature;
}

// One signature for each alternative, in the same order as `command_names`, so the two lists match
// index by index.
std::vector<CommandSignature> command_signatures() {
  return []<std::size_t... I>(std::index_sequence<I...>) {
    return std::vector<CommandSignature>{signature_of<std::variant_alternative_t<I, Request>>()...};
  }
  (std::make_index_sequence<std::variant_size_v<Request>>());
}

}  // namespace dorvelle::shell
