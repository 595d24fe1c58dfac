#include "services/settings_store.hpp"

#include <sys/stat.h>

#include "platform/log.hpp"
#include "services/store_format.hpp"

namespace dorvelle::services {

namespace {

enum class Loaded { missing, damaged, unreadable, ok };

struct Load {
  Loaded outcome = Loaded::missing;
  nlohmann::json values = nlohmann::json::object();
  std::string why;  // damaged, unreadable
};

Load load(const std::filesystem::path& file) {
  auto read = read_file_if_present(file);
  if (!read) return {Loaded::unreadable, nlohmann::json::object(), read.error().message};
  // No file is the normal first start: an empty object, and nothing to keep aside.
  if (!*read) return {};
  auto parsed = parse_object(**read);
  if (!parsed)
    return {Loaded::damaged, nlohmann::json::object(), file.string() + " does not hold a JSON object"};
  return {Loaded::ok, std::move(*parsed), {}};
}

const char* const kLeftAsItIs = "; it is left as it is and nothing is written over it until the next start";

}  // namespace

SettingsStore::SettingsStore(platform::Platform& loop, std::filesystem::path file)
    : file_(std::move(file)), writer_(loop, [this] { return write_file(); }) {
  auto loaded = load(file_);
  values_ = loaded.values;
  written_ = std::move(loaded.values);
  keep_damaged_ = loaded.outcome == Loaded::damaged;
  if (loaded.outcome == Loaded::unreadable) {
    // Never taken for damage: what could not be read may be whole (a token,
    // unsent pages), and an empty store written over it would lose it.
    unreadable_ = loaded.why + kLeftAsItIs;
    log::warning("store", *unreadable_);
  }
}

std::optional<std::string> SettingsStore::unreadable() const {
  std::lock_guard guard(values_lock_);
  return unreadable_;
}

SettingsStore::~SettingsStore() {
  writer_.stop();  // a write asked for is made first
}

std::optional<nlohmann::json> SettingsStore::get(std::string_view key) const {
  std::lock_guard guard(values_lock_);
  auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
  return *it;
}

bool SettingsStore::has(std::string_view key) const {
  std::lock_guard guard(values_lock_);
  return values_.contains(key);
}

std::vector<std::string> SettingsStore::keys() const {
  std::lock_guard guard(values_lock_);
  std::vector<std::string> out;
  for (auto it = values_.begin(); it != values_.end(); ++it) out.push_back(it.key());
  return out;
}

std::vector<nlohmann::json> SettingsStore::values() const {
  std::lock_guard guard(values_lock_);
  std::vector<nlohmann::json> out;
  for (const auto& value : values_) out.push_back(value);
  return out;
}

// Keys and values come from under one lock, whereas separate calls to keys and values could
// straddle a change.
std::vector<std::pair<std::string, nlohmann::json>> SettingsStore::entries() const {
  std::lock_guard guard(values_lock_);
  std::vector<std::pair<std::string, nlohmann::json>> out;
  for (auto it = values_.begin(); it != values_.end(); ++it) out.emplace_back(it.key(), *it);
  return out;
}

std::size_t SettingsStore::length() const {
  std::lock_guard guard(values_lock_);
  return values_.size();
}

void SettingsStore::set(std::string key, nlohmann::json value) {
  {
    std::lock_guard guard(values_lock_);
    note_change(key);
    values_[std::move(key)] = std::move(value);
  }
  writer_.schedule();
}

bool SettingsStore::del(std::string_view key) {
  bool existed = false;
  {
    std::lock_guard guard(values_lock_);
    existed = values_.erase(std::string(key)) > 0;
    if (existed) note_change(key);
  }
  if (existed) writer_.schedule();
  return existed;
}

void SettingsStore::clear() {
  bool had_any = false;
  {
    std::lock_guard guard(values_lock_);
    had_any = !values_.empty();
    values_ = nlohmann::json::object();
    if (had_any) replaced_since_copy_ = true;
  }
  if (had_any) writer_.schedule();
}

void SettingsStore::reset() { clear(); }

// Memory is replaced only after a good load; on failure the values stay as they were. Success
// drops changes not yet written and lifts the block on writing that an unreadable file had set.
Status SettingsStore::reload() {
  wait_for_writes();  // read what this store last wrote, not a file half renamed
  auto loaded = load(file_);
  if (loaded.outcome == Loaded::missing)
    return fail("cannot load " + file_.string() + ": there is no such file");
  if (loaded.outcome != Loaded::ok) return fail(loaded.why);
  std::lock_guard guard(values_lock_);
  values_ = loaded.values;
  written_ = std::move(loaded.values);
  replaced_since_copy_ = true;
  keep_damaged_ = false;
  unreadable_.reset();
  return {};
}

void SettingsStore::note_change(std::string_view key) {
  if (!replaced_since_copy_) changed_since_copy_.emplace(key);
}

// Runs after a failed write, under values_lock_. Goes back to what the file held, then puts back
// changes made since the copy, which that write never covered. If the file holds a=1, a=2 fails to
// be written and b=3 was set meanwhile, the result is a=1, b=3.
void SettingsStore::take_back_unwritten() {
  // Whatever was replaced after the copy came after it, all of it.
  if (replaced_since_copy_) return;
  nlohmann::json kept = written_;
  for (const auto& key : changed_since_copy_) {
    if (auto now = values_.find(key); now != values_.end())
      kept[key] = *now;
    else
      kept.erase(key);
  }
  values_ = std::move(kept);
}

Status SettingsStore::write_file() {
  nlohmann::json copy;
  bool keep_damaged = false;
  std::function<void()> copied;
  const WriteCut cut = cut_.load();
  {
    std::lock_guard guard(values_lock_);
    // Refused before the copy, so the changes stay in memory and the file is not touched.
    if (unreadable_) return fail(*unreadable_);
    copy = values_;
    // Tracking starts afresh with the copy, under the same lock, so each change is either in the
    // copy or noted as later.
    changed_since_copy_.clear();
    replaced_since_copy_ = false;
    keep_damaged = keep_damaged_;
    copied = copied_hook_;
  }
  // Runs without values_lock_, so the hook can itself change the store between copy and write.
  if (copied) copied();
  Status status = put_text_in_place(format_document(copy), keep_damaged, cut);
  std::lock_guard guard(values_lock_);
  if (status) {
    written_ = std::move(copy);
    // The file is now a good one, and the next write must not move it aside. After a failure the
    // flag stays and the step is tried again.
    if (keep_damaged) keep_damaged_ = false;
  } else {
    take_back_unwritten();
  }
  return status;
}

Status SettingsStore::put_text_in_place(const std::string& text, bool keep_damaged, WriteCut cut) {
  if (auto made = create_private_directories(file_.parent_path()); !made) return made;
  if (keep_damaged) {
    // Keep what failed to load, so unsent pages can still be recovered by hand.
    // It may hold the token: owner-only before it takes its new name (a file
    // not ours to change keeps its bits; the directory is owner-only anyway).
    struct stat info {};
    if (::lstat(file_.c_str(), &info) == 0 && S_ISREG(info.st_mode) &&
        (info.st_mode & 07777) != kPrivateFileMode)
      ::chmod(file_.c_str(), kPrivateFileMode);  // may fail: see above
    auto aside = file_;
    aside += kDamagedSuffix;
    // An earlier damaged file is never replaced: it may hold pages of its own.
    auto moved = move_aside(file_, aside);
    if (!moved) return moved.error();
    if (*moved) log::warning("store", file_.string(), " did not load; it is kept as ", (*moved)->string());
  }
  return write_file_atomically(file_, text, kPrivateFileMode, cut);
}

SettingsStores::SettingsStores(platform::Platform& loop, std::filesystem::path directory)
    : loop_(loop), directory_(std::move(directory)) {}

namespace {
constexpr std::string_view kKeyFilesSuffix = ".d";
}  // namespace

bool SettingsStores::names_key_files(std::string_view name) {
  return name.size() > kKeyFilesSuffix.size() && name.ends_with(kKeyFilesSuffix);
}

Result<std::filesystem::path> SettingsStores::resolve(std::string_view name) const {
  if (directory_.empty()) return fail("the application data directory is unknown");
  const std::string bare(name);
  if (bare.empty() || bare == "." || bare == ".." || bare.find('/') != std::string::npos ||
      bare.find('\0') != std::string::npos || bare == kWindowStateFileName || bare == kLockFileName ||
      bare == kRequestSocketName || is_unfinished_write(bare))
    return fail("not a store file name: " + bare);
  return directory_ / bare;
}

Result<std::shared_ptr<SettingsStore>> SettingsStores::open(std::string_view name) {
  auto path = resolve(name);
  if (!path) return path.error();
  if (names_key_files(name)) return fail("not a store file name: " + std::string(name));
  auto& store = open_[*path];
  if (!store) store = std::make_shared<SettingsStore>(loop_, *path);
  return store;
}

Result<std::shared_ptr<KeyFileStore>> SettingsStores::open_key_files(std::string_view name) {
  auto path = resolve(name);
  if (!path) return path.error();
  if (!names_key_files(name)) return fail("not a directory of key files: " + std::string(name));
  auto& store = open_key_files_[*path];
  if (!store) store = std::make_shared<KeyFileStore>(loop_, *path);
  return store;
}

void SettingsStores::save_all_and_wait() {
  log::if_failed("store", "not every store was written at the end", save_all());
}

Status SettingsStores::save_all() {
  Status first;
  auto keep_first = [&first](Status saved) {
    if (!saved && first) first = std::move(saved);
  };
  for (auto& [path, store] : open_) keep_first(store->save_and_wait());
  for (auto& [path, store] : open_key_files_) keep_first(store->save_and_wait());
  return first;
}

}  // namespace dorvelle::services
