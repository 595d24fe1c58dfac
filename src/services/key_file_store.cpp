#include "services/key_file_store.hpp"

#include <system_error>

#include "services/paths.hpp"
#include "services/private_file.hpp"
#include "services/store_format.hpp"

namespace dorvelle::services {

using nlohmann::json;

namespace {

constexpr std::size_t kLongestKey = 120;

bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

// The keys the directory holds; what a cut-short write left there goes.
Result<std::set<std::string, std::less<>>> list_keys(const std::filesystem::path& directory) {
  std::set<std::string, std::less<>> keys;
  std::error_code error;
  std::filesystem::directory_iterator it(directory, error);
  if (error == std::errc::no_such_file_or_directory) return keys;
  if (error) return fail("cannot list " + directory.string() + ": " + error.message());
  for (const auto& entry : it) {
    const std::string name = entry.path().filename().string();
    if (is_unfinished_write(name))
      ignore_result(remove_file(entry.path()), "a leftover is tried again at the next start");
    else if (KeyFileStore::is_key(name) && entry.is_regular_file(error))
      keys.insert(name);
  }
  return keys;
}

}  // namespace

bool KeyFileStore::is_key(std::string_view key) {
  if (key.empty() || key.size() > kLongestKey || key.front() == '.' || key.front() == '-' ||
      key.front() == '_')
    return false;
  for (char c : key)
    if (!is_key_char(c)) return false;
  return true;
}

KeyFileStore::KeyFileStore(platform::Platform& loop, std::filesystem::path directory)
    : directory_(std::move(directory)), writer_(loop, [this] { return write_changes(); }) {
  if (auto listed = list_keys(directory_))
    on_disk_ = std::move(*listed);
  else
    unreadable_ = listed.error().message;
}

KeyFileStore::~KeyFileStore() {
  writer_.stop();  // a write asked for is made first
}

std::optional<std::string> KeyFileStore::unreadable() const {
  std::lock_guard guard(lock_);
  return unreadable_;
}

std::optional<json> KeyFileStore::get(std::string_view key) const {
  {
    std::lock_guard guard(lock_);
    if (auto it = pending_.find(key); it != pending_.end()) return it->second.value;
    if (!on_disk_.contains(key)) return std::nullopt;
  }
  // Files are only ever renamed into place, so this reads an old value or a
  // new one, never part of one.
  auto text = read_whole_file(directory_ / std::string(key));
  if (!text) return std::nullopt;
  auto value = json::parse(*text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::set<std::string, std::less<>> KeyFileStore::current_keys() const {
  auto keys = on_disk_;
  for (const auto& [key, change] : pending_) {
    if (change.value)
      keys.insert(key);
    else
      keys.erase(key);
  }
  return keys;
}

bool KeyFileStore::has(std::string_view key) const {
  std::lock_guard guard(lock_);
  if (auto it = pending_.find(key); it != pending_.end()) return it->second.value.has_value();
  return on_disk_.contains(key);
}

std::vector<std::string> KeyFileStore::keys() const {
  std::lock_guard guard(lock_);
  const auto keys = current_keys();
  return {keys.begin(), keys.end()};
}

std::vector<json> KeyFileStore::values() const {
  std::vector<json> out;
  for (auto& [key, value] : entries()) out.push_back(std::move(value));
  return out;
}

std::vector<std::pair<std::string, json>> KeyFileStore::entries() const {
  std::vector<std::pair<std::string, json>> out;
  for (auto& key : keys())
    if (auto value = get(key)) out.emplace_back(key, std::move(*value));
  return out;
}

std::size_t KeyFileStore::length() const {
  std::lock_guard guard(lock_);
  return current_keys().size();
}

void KeyFileStore::change(std::string key, std::optional<json> value) {
  {
    std::lock_guard guard(lock_);
    pending_[std::move(key)] = Change{++next_version_, std::move(value)};
  }
  writer_.schedule();
}

Status KeyFileStore::set(std::string key, json value) {
  if (!is_key(key)) return fail("not a key of this store: " + key);
  change(std::move(key), std::move(value));
  return {};
}

bool KeyFileStore::del(std::string_view key) {
  if (!has(key)) return false;
  change(std::string(key), std::nullopt);
  return true;
}

void KeyFileStore::clear() {
  for (auto& key : keys()) change(std::move(key), std::nullopt);
}

Status KeyFileStore::reload() {
  wait_for_writes();
  auto listed = list_keys(directory_);
  if (!listed) return listed.error();
  std::lock_guard guard(lock_);
  on_disk_ = std::move(*listed);
  unreadable_.reset();
  return {};
}

Status KeyFileStore::write_changes() {
  std::map<std::string, Change, std::less<>> copy;
  {
    std::lock_guard guard(lock_);
    if (unreadable_) return fail(*unreadable_);
    copy = pending_;
  }
  if (copy.empty()) return {};
  if (auto made = create_private_directories(directory_); !made) return made;
  Status status;
  std::size_t written = 0;  // the changes before the one that failed
  for (const auto& [key, change] : copy) {
    status = change.value
                 ? write_file_atomically(directory_ / key, format_document(*change.value), kPrivateFileMode)
                 : remove_file(directory_ / key);
    if (!status) break;
    ++written;
  }
  std::lock_guard guard(lock_);
  for (const auto& [key, change] : copy) {
    if (written > 0) {
      --written;
      if (change.value)
        on_disk_.insert(key);
      else
        on_disk_.erase(key);
    }
    // A change made since the copy is the next write's; one that failed, or
    // was not reached, is taken back.
    auto now = pending_.find(key);
    if (now != pending_.end() && now->second.version == change.version) pending_.erase(now);
  }
  return status;
}

}  // namespace dorvelle::services
