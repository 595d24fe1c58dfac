// The companion page's changes (a pairing code, the phone's choices, an
// import), taken only from the page itself on its secret address.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "actions.h"

namespace httplib {
struct Request;
}

class Store;

// What the page polls: the phone's choices and the computer's latest nudge.
nlohmann::ordered_json companion_state(Store& store);

// A refusal when the request could have come from another page: a foreign
// or missing Origin, a fetch from another site, or a body type a form or a
// simple request could send. nullopt: it came from the page itself.
std::optional<ActionReply> refuse_foreign(const httplib::Request& req, std::string_view content_type);

// The change `rest` names (code.json, phone.json, import.json), once
// refuse_foreign has let it through; nullopt for any other name.
std::optional<ActionReply> companion_change(Store& store, std::string_view rest,
                                            const httplib::Request& req, std::int64_t now);

// The body type each change must carry; nullopt for a name that is none.
std::optional<std::string_view> change_content_type(std::string_view rest);
