/*
 * Stores pairing codes and renders the phone's settings as JSON in a fixed key order.
 */
#include "phone.h"

#include "actions.h"
#include "codes.h"

IssuedCode issue_pairing_code(Store& store, std::int64_t now) {
  std::string code;
  // add_code refuses a code already stored, even a used one, so another is drawn.
  do code = new_pairing_code();
  while (!store.add_code(code, now));
  return {code, now + claim_rules.code_lifetime_s};
}

nlohmann::ordered_json phone_json(const PhoneSettings& phone) {
  return {{"banana_id", phone.banana_id},
          {"banana_name", phone.banana_name},
          {"look", phone.look},
          {"paper", phone.paper},
          {"away", phone.away}};
}
