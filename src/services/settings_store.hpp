#pragma once
// The key-value store kept as a JSON file in the app's data directory. One
// store per file per process: every opener shares it. All operations are made
// on the loop's thread; the file is written on a thread of the store's own,
// so no write ever holds up the windows.
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "services/key_file_store.hpp"
#include "services/paths.hpp"
#include "services/private_file.hpp"
#include "services/store_writer.hpp"

namespace dorvelle::services {

class SettingsStore {
 public:
  static constexpr auto kSaveDelay = StoreWriter::kSaveDelay;

  // Loads `file` at once. A missing file, or one that was read but does not
  // parse, leaves the store empty; the latter is kept beside as
  // "<name>.damaged" (".damaged.1", … when that is taken) before the first
  // write replaces it. A file that is there but cannot be read is left as it
  // is for the run: the store works in memory, every write fails, and
  // `unreadable` says why (so does stderr, once).
  SettingsStore(platform::Platform& loop, std::filesystem::path file);
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  const std::filesystem::path& path() const { return file_; }
  // Why the file could not be read at open, while that holds.
  std::optional<std::string> unreadable() const;

  std::optional<nlohmann::json> get(std::string_view key) const;
  bool has(std::string_view key) const;
  std::vector<std::string> keys() const;
  std::vector<nlohmann::json> values() const;
  std::vector<std::pair<std::string, nlohmann::json>> entries() const;
  std::size_t length() const;

  // Each change schedules a save, 100 ms after the last change.
  void set(std::string key, nlohmann::json value);
  // Whether the key was there; only then is a save scheduled.
  bool del(std::string_view key);
  void clear();
  // Back to the defaults, which are none: the same as clear.
  void reset();
  // Reads the file again and takes its content; a file that does not load
  // fails and leaves the store as it is.
  Status reload();

  // A write that fails takes back the changes it held, so the store holds
  // what the file holds; changes made while it ran are kept for the write
  // that follows them.
  // Cancels a scheduled save and writes now, off the loop's thread; `done`
  // runs on the loop's thread with the outcome.
  void save(std::function<void(Status)> done) { writer_.save(std::move(done)); }
  // Writes now and waits: for the orderly exit, when nothing waits on the UI.
  Status save_and_wait() { return writer_.save_and_wait(); }

  // For tests: wait until the writer is idle; how many writes finished.
  void wait_for_writes() { writer_.wait_until_idle(); }
  std::uint64_t writes_finished() const { return writer_.writes_finished(); }
  // Fault injection: cut every write short at this point.
  void cut_writes(WriteCut cut) { cut_.store(cut); }
  // For tests: runs on the writer thread each time a write has taken its copy
  // of the values, before the file is touched.
  void on_write_copied(std::function<void()> hook) {
    std::lock_guard guard(values_lock_);
    copied_hook_ = std::move(hook);
  }

 private:
  Status write_file();
  Status put_text_in_place(const std::string& text, bool keep_damaged, WriteCut cut);
  // Under values_lock_.
  void note_change(std::string_view key);
  void take_back_unwritten();

  const std::filesystem::path file_;

  mutable std::mutex values_lock_;  // the writer thread reads the values the loop changes
  nlohmann::json values_ = nlohmann::json::object();
  // What the file holds: the content last loaded or written.
  nlohmann::json written_ = nlohmann::json::object();
  // Keys changed since the running (or last) write took its copy; replaced:
  // the whole content was, by a clear or a reload.
  std::set<std::string, std::less<>> changed_since_copy_;
  bool replaced_since_copy_ = false;
  bool keep_damaged_ = false;  // the loaded file did not parse: keep it aside once
  std::optional<std::string> unreadable_;
  std::function<void()> copied_hook_;

  std::atomic<WriteCut> cut_{WriteCut::none};
  StoreWriter writer_;  // last: stopped before the rest goes
};

// Every store of the process, by resolved path.
class SettingsStores {
 public:
  SettingsStores(platform::Platform& loop, std::filesystem::path directory);

  // `name` is a bare file name resolved against the data directory; anything
  // that could reach another place (a separator, "..") is refused, and so is
  // the window state file, which belongs to the position memory, the lock
  // file (a store written over it would end the lock) and any name of a
  // temporary file, which the next start removes.
  Result<std::shared_ptr<SettingsStore>> open(std::string_view name);
  // A name ending in ".d" names a directory of key files instead (see
  // key_file_store.hpp), under the same rules; `open` refuses it.
  static bool names_key_files(std::string_view name);
  Result<std::shared_ptr<KeyFileStore>> open_key_files(std::string_view name);
  // The end of the run: every open store written once more, waited for;
  // save_all gives the first failure, save_all_and_wait says it on stderr
  // (the orderly exit has no one else to tell).
  void save_all_and_wait();
  Status save_all();
  const std::filesystem::path& directory() const { return directory_; }

 private:
  Result<std::filesystem::path> resolve(std::string_view name) const;

  platform::Platform& loop_;
  std::filesystem::path directory_;
  std::map<std::filesystem::path, std::shared_ptr<SettingsStore>> open_;
  std::map<std::filesystem::path, std::shared_ptr<KeyFileStore>> open_key_files_;
};

}  // namespace dorvelle::services
