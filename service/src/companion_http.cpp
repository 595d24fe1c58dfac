/*
 * Answers the companion page: the state it polls, and three changes that it can make to the store.
 * A change should first pass refuse_foreign, given the body type that change_content_type names
 * for it, and then go to companion_change, which picks the handler by the same name.
 * companion_change does not look at the origin itself, so that order must be kept. Apart from the
 * store, nothing is remembered between calls.
 */
#include "companion_http.h"

#include <httplib.h>

#include "import.h"
#include "phone.h"
#include "store.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// Counted in UTF-16 units by utf16_length, while the id limit below is in bytes.
constexpr std::int64_t max_name_units = 100;
constexpr std::size_t max_id_bytes = 64;

ActionReply refusal(int status, std::string text) {
  return {status, ordered_json{{"error", std::move(text)}}};
}

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The media type without its parameters (charset and the like).
std::string media_type(std::string_view header) {
  // Without a ';' find gives npos and the whole header is kept. "Application/JSON ; charset=utf-8"
  // ends up as "application/json".
  header = header.substr(0, header.find(';'));
  while (!header.empty() && (header.back() == ' ' || header.back() == '\t')) header.remove_suffix(1);
  while (!header.empty() && (header.front() == ' ' || header.front() == '\t')) header.remove_prefix(1);
  return lower(header);
}

ActionReply issue_code(Store& store, std::int64_t now) {
  IssuedCode issued = issue_pairing_code(store, now);
  // The lifetime comes from the same claim_rules that a claim is checked against, so the page and
  // the check stay in step.
  return {200, ordered_json{{"code", issued.code},
                            {"expires_at", issued.expires_at},
                            {"lifetime_s", claim_rules.code_lifetime_s}}};
}

// Gathers all members into one PhoneChange and calls the store only once every one has passed, so
// a bad member leaves the phone as it was. Members that are absent keep their default in the
// change, and unknown ones are ignored.
ActionReply change_phone(Store& store, std::string_view body) {
  json request = json::parse(body, nullptr, /*allow_exceptions=*/false);
  // Text that does not parse gives a discarded value, which is not an object either, so one test
  // covers both.
  if (!request.is_object()) return refusal(400, "the request must be a json object.");
  PhoneChange change;
  for (auto [name, slot] : {std::pair{"banana_id", &change.banana_id}, std::pair{"look", &change.look},
                            std::pair{"paper", &change.paper}}) {
    auto it = request.find(name);
    if (it == request.end()) continue;
    if (!it->is_string() || it->get_ref<const std::string&>().empty() ||
        it->get_ref<const std::string&>().size() > max_id_bytes)
      return refusal(400, std::string(name) + " must be a text of 1 to 64 bytes.");
    *slot = it->get<std::string>();
  }
  if (auto it = request.find("banana_name"); it != request.end()) {
    if (!it->is_string()) return refusal(400, "banana_name must be a text.");
    // An empty name passes here, unlike the ids above, which need at least one byte.
    if (utf16_length(it->get_ref<const std::string&>()) > max_name_units)
      return refusal(400, "the name is longer than 100 characters.");
    change.banana_name = it->get<std::string>();
  }
  if (auto it = request.find("away"); it != request.end()) {
    if (!it->is_boolean()) return refusal(400, "away must be true or false.");
    change.away = it->get<bool>();
  }
  store.change_phone(change);
  // The phone is read again, so the reply shows what the store holds after the change.
  return {200, phone_json(store.phone())};
}

ActionReply import_file(Store& store, const httplib::Request& req) {
  std::string name = req.get_param_value("name");
  try {
    ImportResult result = import_bytes(store, req.body, name);
    // Made an array from the start, so an import without skips answers with an empty list and not
    // null.
    auto skipped = ordered_json::array();
    for (const ImportSkip& skip : result.skipped)
      skipped.push_back({{"entry", skip.entry}, {"reason", skip.reason}});
    return {200, ordered_json{{"pages", result.pages}, {"photos", result.photos}, {"skipped", skipped}}};
  } catch (const ImportError& e) {
    // Only ImportError becomes a 400; any other exception passes up to the caller.
    return refusal(400, e.what());
  }
}

}  // namespace

ordered_json companion_state(Store& store) {
  NudgeLog nudges = store.nudges();
  return {
      {"phone", phone_json(store.phone())},
      {"nudges", {{"count", nudges.count}, {"last_at", nudges.last_at}, {"last_from", nudges.last_from}}}};
}

// These names must match the ones companion_change handles.
std::optional<std::string_view> change_content_type(std::string_view rest) {
  if (rest == "code.json" || rest == "phone.json") return "application/json";
  if (rest == "import.json") return "application/octet-stream";
  return std::nullopt;
}

// Sec-Fetch-Site is judged only when it is present, but Host and Origin are required.
std::optional<ActionReply> refuse_foreign(const httplib::Request& req, std::string_view content_type) {
  // A browser names the site a request comes from; only the page's own counts.
  if (req.has_header("Sec-Fetch-Site") && req.get_header_value("Sec-Fetch-Site") != "same-origin")
    return refusal(403, "only the companion page itself may change this.");
  // A browser always sends Origin with a POST; it must be this very address.
  std::string host = req.get_header_value("Host");
  // The comparison is exact, port included: Host localhost:8080 needs that same text after the
  // scheme. A missing Origin reads as empty and fails.
  if (host.empty() || req.get_header_value("Origin") != "http://" + host)
    return refusal(403, "only the companion page itself may change this.");
  // A type no form or simple request can send: a foreign page would need a
  // preflight, which these addresses never allow.
  if (media_type(req.get_header_value("Content-Type")) != content_type)
    return refusal(415, "the request must be sent as " + std::string(content_type) + ".");
  return std::nullopt;
}

std::optional<ActionReply> companion_change(Store& store, std::string_view rest,
                                            const httplib::Request& req, std::int64_t now) {
  if (rest == "code.json") return issue_code(store, now);
  if (rest == "phone.json") return change_phone(store, req.body);
  if (rest == "import.json") return import_file(store, req);
  return std::nullopt;
}
