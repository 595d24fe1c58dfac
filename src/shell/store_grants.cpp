#include "shell/store_grants.hpp"

namespace dorvelle::shell {

using nlohmann::json;
using services::SettingsStore;

namespace {

// Opens the store the call names; a refused name fails the call.
std::shared_ptr<SettingsStore> store_for(Bridge::Call& call, services::SettingsStores& stores) {
  auto path = text_argument(call, "path");
  if (!path) {
    call.error(path.error().message);
    return nullptr;
  }
  auto store = stores.open(*path);
  if (!store) {
    call.error(store.error().message);
    return nullptr;
  }
  return *store;
}

std::optional<std::string> key_for(Bridge::Call& call) {
  auto key = text_argument(call, "key");
  if (!key) {
    call.error(key.error().message);
    return std::nullopt;
  }
  return *key;
}

}  // namespace

void grant_store(Bridge& bridge, services::SettingsStores& stores) {
  using Op = std::function<void(Bridge::Call&, SettingsStore&)>;
  auto grant = [&bridge, &stores](const char* cmd, Op op) {
    bridge.grant(cmd, [&stores, op = std::move(op)](Bridge::Call& call) {
      if (auto store = store_for(call, stores)) op(call, *store);
    });
  };
  grant("store.load", [](Bridge::Call& c, SettingsStore&) { c.value(nullptr); });
  grant("store.get", [](Bridge::Call& c, SettingsStore& s) {
    if (auto key = key_for(c)) c.value(s.get(*key).value_or(json(nullptr)));
  });
  grant("store.has", [](Bridge::Call& c, SettingsStore& s) {
    if (auto key = key_for(c)) c.value(s.has(*key));
  });
  grant("store.set", [](Bridge::Call& c, SettingsStore& s) {
    auto key = key_for(c);
    if (!key) return;
    if (!c.args.contains("value"))
      return c.error("invalid args `value` for command `store.set`: missing required key");
    s.set(*key, c.args["value"]);
    c.value(nullptr);
  });
  grant("store.delete", [](Bridge::Call& c, SettingsStore& s) {
    if (auto key = key_for(c)) c.value(s.del(*key));
  });
  grant("store.clear", [](Bridge::Call& c, SettingsStore& s) {
    s.clear();
    c.value(nullptr);
  });
  grant("store.reset", [](Bridge::Call& c, SettingsStore& s) {
    s.reset();
    c.value(nullptr);
  });
  grant("store.keys", [](Bridge::Call& c, SettingsStore& s) { c.value(s.keys()); });
  grant("store.values", [](Bridge::Call& c, SettingsStore& s) { c.value(s.values()); });
  grant("store.entries", [](Bridge::Call& c, SettingsStore& s) {
    json list = json::array();
    for (auto& [key, value] : s.entries()) list.push_back(json::array({key, value}));
    c.value(list);
  });
  grant("store.length", [](Bridge::Call& c, SettingsStore& s) { c.value(s.length()); });
  grant("store.reload", [](Bridge::Call& c, SettingsStore& s) {
    if (auto status = s.reload(); status) c.value(nullptr);
    else c.error(status.error().message);
  });
  grant("store.save", [](Bridge::Call& c, SettingsStore& s) {
    // The write runs off the loop's thread; the reply waits for its outcome.
    std::shared_ptr<platform::Reply> reply(std::move(c.reply));
    s.save([reply](const Status& status) {
      if (status) reply->value("null");
      else reply->error(status.error().message);
    });
  });
}

}  // namespace dorvelle::shell
