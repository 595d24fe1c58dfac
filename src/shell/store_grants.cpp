#include "shell/store_grants.hpp"

#include <type_traits>

namespace dorvelle::shell {

using nlohmann::json;
using services::KeyFileStore;
using services::SettingsStore;

namespace {

// Each operation, on the store already opened: a settings file or a
// directory of key files.
template <class Store>
struct StoreDispatch {
  Store& store;
  Call& call;

  // A file there that could not be read is not an empty store: the view is
  // told, so it does not take the empty store for the person's.
  void operator()(request::StoreLoad&) {
    if (auto why = store.unreadable())
      call.error(*why);
    else
      call.value(nullptr);
  }
  void operator()(request::StoreGet& r) { call.value(store.get(r.key).value_or(json(nullptr))); }
  void operator()(request::StoreHas& r) { call.value(store.has(r.key)); }
  void operator()(request::StoreSet& r) {
    if constexpr (std::is_same_v<Store, KeyFileStore>) {
      if (auto status = store.set(r.key, std::move(r.value)); !status)
        return call.error(status.error().message);
    } else {
      store.set(r.key, std::move(r.value));
    }
    call.value(nullptr);
  }
  void operator()(request::StoreDelete& r) { call.value(store.del(r.key)); }
  void operator()(request::StoreClear&) {
    store.clear();
    call.value(nullptr);
  }
  void operator()(request::StoreReset&) {
    store.reset();
    call.value(nullptr);
  }
  void operator()(request::StoreKeys&) { call.value(store.keys()); }
  void operator()(request::StoreValues&) { call.value(store.values()); }
  void operator()(request::StoreEntries&) {
    json list = json::array();
    for (auto& [key, value] : store.entries()) list.push_back(json::array({key, value}));
    call.value(list);
  }
  void operator()(request::StoreLength&) { call.value(store.length()); }
  void operator()(request::StoreReload&) {
    if (auto status = store.reload(); status)
      call.value(nullptr);
    else
      call.error(status.error().message);
  }
  void operator()(request::StoreSave&) {
    // The write runs off the loop's thread; the reply waits for its outcome.
    std::shared_ptr<platform::Reply> reply(std::move(call.reply));
    store.save([reply](const Status& status) {
      if (status)
        reply->value("null");
      else
        reply->error(status.error().message);
    });
  }
};

}  // namespace

void run_store(StoreRequest request, services::SettingsStores& stores, Call& call) {
  const std::string& path = std::visit([](const auto& r) -> const std::string& { return r.path; }, request);
  if (services::SettingsStores::names_key_files(path)) {
    auto store = stores.open_key_files(path);
    if (!store) return call.error(store.error().message);
    return std::visit(StoreDispatch<KeyFileStore>{**store, call}, request);
  }
  auto store = stores.open(path);
  if (!store) return call.error(store.error().message);
  std::visit(StoreDispatch<SettingsStore>{**store, call}, request);
}

}  // namespace dorvelle::shell
