/*
 * Turns one JSON request body into a status and a JSON reply, with handle_action as the way in.
 * The body is parsed, the action name is read, and claim goes straight through because it is the
 * step that hands out a token. The other four actions need a token whose hash the store knows as a
 * pairing. Save and photo check their members one by one and answer with the first that fails,
 * before they write anything. All lasting state is in the Store that is passed in.
 */
#include "actions.h"

#include <optional>

#include "base64.h"
#include "codes.h"
#include "day_keys.h"
#include "secrets.h"

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

ActionReply error(int status, std::string text) {
  return {status, ordered_json{{"error", std::move(text)}}};
}

// The one reply for a token that matches no pairing; its 401 sets it apart from the 400 of a
// malformed request.
const ActionReply unpaired = error(401, "unpaired");

// Reads a member that must be a text; nullopt when it is absent or not one.
std::optional<std::string> text_member(const json& request, const char* name) {
  auto it = request.find(name);
  if (it == request.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

ActionReply not_a_text(const char* name) { return error(400, std::string(name) + " must be a text."); }

// Whole numbers from 1 to the JPEG limit; 640.0 counts, 640.5 and "640" do not.
std::optional<std::int64_t> side_member(const json& request, const char* name) {
  auto it = request.find(name);
  if (it == request.end() || !it->is_number()) return std::nullopt;
  double value = it->get<double>();
  // The range is tested before the cast, because converting a double that does not fit an int64 is
  // undefined: 1e300 stops at the second test. 640.5 casts to 640, differs from itself and is
  // refused.
  if (value < 1 || value > static_cast<double>(max_photo_side) ||
      value != static_cast<double>(static_cast<std::int64_t>(value)))
    return std::nullopt;
  return static_cast<std::int64_t>(value);
}

ActionReply claim(Store& store, const json& request, std::int64_t now) {
  auto code = text_member(request, "code");
  if (!code) return not_a_text("code");
  auto device_name = text_member(request, "device_name");
  if (!device_name) return not_a_text("device_name");

  // The store is given only the token's hash. The token itself leaves in the paired reply and is
  // dropped on every other outcome.
  std::string token = new_token();
  switch (store.claim(normalise_code(*code), token_hash(token), *device_name, now, claim_rules)) {
    case ClaimOutcome::paired:
      return {200, ordered_json{{"token", token}}};
    case ClaimOutcome::unknown_code:
      return error(400, "that code does not work. ask the phone for a new one.");
    case ClaimOutcome::expired_code:
      return error(400, "that code has expired. ask the phone for a new one.");
    case ClaimOutcome::rate_limited:
      return error(429, "too many wrong codes. wait a minute and try again.");
  }
  // Reached only by a value that no case names. Leaving out a default lets the compiler warn when
  // a new outcome is not handled.
  return error(500, "the service failed.");
}

ActionReply state(Store& store) {
  PhoneSettings phone = store.phone();
  DayTally tally = store.day_tally();
  // Without a last day, last_saved_day_key is sent as null, not left out. The mood member carries
  // the paper field.
  return {200, ordered_json{
                   {"banana_id", phone.banana_id},
                   {"banana_name", phone.banana_name},
                   {"day_count", tally.day_count},
                   {"last_saved_day_key",
                    tally.last_day ? ordered_json(*tally.last_day) : ordered_json(nullptr)},
                   {"today_key", service_today(store)},
                   {"look", phone.look},
                   {"mood", phone.paper},
               }};
}

ActionReply nudge(Store& store, std::int64_t pairing, std::int64_t now) {
  // The phone hears every nudge, present or not: the companion page shows them.
  store.record_nudge(pairing, now);
  // Away is reported with status 200 and ok false, so a client has to read ok and not the status
  // alone.
  if (store.phone().away) return {200, ordered_json{{"ok", false}, {"error", "the phone is away."}}};
  return {200, ordered_json{{"ok", true}}};
}

ActionReply save(Store& store, std::int64_t pairing, const json& request, std::int64_t now) {
  auto client_id = text_member(request, "client_id");
  // Absent, not a text and empty all share this reply; the first test also guards the dereference
  // in the second.
  if (!client_id || client_id->empty()) return error(400, "client_id must be a non-empty text.");
  auto body = text_member(request, "body");
  if (!body) return not_a_text("body");
  auto title = text_member(request, "title");
  if (!title) return not_a_text("title");

  // The limits count UTF-16 units, not bytes: 50001 emoji of two units each make 100002 and are
  // refused.
  std::int64_t body_units = utf16_length(*body);
  if (body_units > max_body_units) return error(400, "the body is longer than 100000 characters.");
  if (utf16_length(*title) > max_title_units) return error(400, "the title is longer than 120 characters.");

  // The fresh uuid is only offered to the store; the reply carries whichever id save_page returns.
  std::string entry_id = store.save_page(pairing, *client_id, new_uuid_v4(), *title, *body, body_units,
                                         service_today(store), now);
  return {200, ordered_json{{"entry_id", entry_id}}};
}

ActionReply photo(Store& store, const json& request, std::int64_t now) {
  auto entry_id = text_member(request, "entry_id");
  if (!entry_id) return not_a_text("entry_id");
  auto jpeg = text_member(request, "jpeg");
  if (!jpeg) return not_a_text("jpeg");
  auto width = side_member(request, "width");
  auto height = side_member(request, "height");
  if (!width) return error(400, "width must be a whole number from 1 to 65535.");
  if (!height) return error(400, "height must be a whole number from 1 to 65535.");
  // The client's own name for this photo (its page and place), so a photo
  // sent again after a lost answer is stored once. Older clients send none.
  std::optional<std::string> photo_key;
  // A member that is present but null is refused below, not treated as left out.
  if (request.contains("photo_key")) {
    photo_key = text_member(request, "photo_key");
    if (!photo_key || photo_key->empty() || photo_key->size() > max_photo_key_bytes)
      return error(400, "photo_key must be a text of 1 to 200 bytes.");
  }

  // Checked before decoding, so an oversized text costs no decode. At the limit, 12582912
  // characters decode to at most 9437184 bytes.
  if (jpeg->size() > max_photo_base64)
    return error(413, "the photo is larger than 12582912 base64 characters.");
  // Pages belong to the one phone this service plays, whichever computer
  // delivered them: after pairing again, a computer finishes the photos of a
  // page it saved under its old token.
  if (!store.has_page(*entry_id)) return error(404, "there is no page with that entry_id.");

  auto bytes = decode_base64(*jpeg);
  if (!bytes) return error(400, "jpeg must be standard base64.");
  // A JPEG starts with the bytes FF D8, and only those two are looked at. The casts matter where
  // char is signed: 0xFF would otherwise compare as -1.
  if (bytes->size() < 2 || static_cast<unsigned char>((*bytes)[0]) != 0xFF ||
      static_cast<unsigned char>((*bytes)[1]) != 0xD8)
    return error(400, "the photo is not a jpeg.");

  // A repeated key gets the answer the first copy got.
  store.add_photo(*entry_id, photo_key, *bytes, *width, *height, now);
  return {200, ordered_json{{"ok", true}}};
}

}  // namespace

// Adds up lead bytes only. An "a" counts 1, a two-byte "é" counts 1 and a four-byte emoji counts
// 2, so the three together give 4. Looping over unsigned char keeps the high bytes from turning
// negative in the comparisons.
std::int64_t utf16_length(std::string_view utf8) {
  std::int64_t units = 0;
  for (unsigned char c : utf8) {
    if ((c & 0xC0) == 0x80) continue;  // continuation byte
    units += c >= 0xF0 ? 2 : 1;        // four-byte sequences are surrogate pairs
  }
  return units;
}

std::string service_today(Store& store) {
  if (auto fixed = store.fixed_today()) return *fixed;
  return local_day_key();
}

ActionReply handle_action(Store& store, std::string_view request_body, std::int64_t now) {
  json request = json::parse(request_body, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a parse failure comes back as a discarded value, which has to be caught
  // before the request is used.
  if (request.is_discarded()) return error(400, "the request is not valid json.");
  if (!request.is_object()) return error(400, "the request must be a json object.");

  auto action = text_member(request, "action");
  // An empty optional equals no text, so a missing action falls through to the error below.
  if (action == "claim") return claim(store, request, now);

  // An unknown name is refused before the token is looked at. A new action must be added here as
  // well as to the dispatch below.
  if (action != "state" && action != "nudge" && action != "save" && action != "photo")
    return error(400, "action must be one of claim, state, nudge, save and photo.");

  auto token = text_member(request, "token");
  if (!token) return not_a_text("token");
  auto pairing = store.pairing_for(token_hash(*token));
  if (!pairing) return unpaired;

  if (action == "state") return state(store);
  if (action == "nudge") return nudge(store, *pairing, now);
  if (action == "save") return save(store, *pairing, request, now);
  // Only photo can be left here. It takes no pairing, since a page may be finished by another
  // computer than the one that saved it.
  return photo(store, request, now);
}
