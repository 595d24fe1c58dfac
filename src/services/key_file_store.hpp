#pragma once
// A store kept as a directory with one file per key, for values that run to
// megabytes (queued photos): a change writes only its own key's file, and
// nothing is held in memory but the key names and the changes not yet
// written. Each value is read from its file when asked for. All operations
// are made on the loop's thread; files are written on a thread of the
// store's own.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/platform.hpp"
#include "services/store_writer.hpp"

namespace dorvelle::services {

class KeyFileStore {
 public:
  static constexpr auto kSaveDelay = StoreWriter::kSaveDelay;

  // Key names are file names: letters, digits, '.', '_' and '-', starting
  // with a letter or digit, at most 120 of them. No other key is taken.
  static bool is_key(std::string_view key);

  // Lists `directory` (missing is empty) and removes what a write cut short
  // by a crash left there. A directory there that cannot be listed makes
  // every write fail, and `unreadable` says why.
  KeyFileStore(platform::Platform& loop, std::filesystem::path directory);
  ~KeyFileStore();
  KeyFileStore(const KeyFileStore&) = delete;
  KeyFileStore& operator=(const KeyFileStore&) = delete;

  const std::filesystem::path& path() const { return directory_; }
  std::optional<std::string> unreadable() const;

  // A key whose file does not parse reads as absent.
  std::optional<nlohmann::json> get(std::string_view key) const;
  bool has(std::string_view key) const;
  std::vector<std::string> keys() const;
  std::vector<nlohmann::json> values() const;
  std::vector<std::pair<std::string, nlohmann::json>> entries() const;
  std::size_t length() const;

  // Each change schedules a save, 100 ms after the last change; a key that
  // is no file name fails.
  Status set(std::string key, nlohmann::json value);
  bool del(std::string_view key);
  void clear();
  void reset() { clear(); }
  // Lists the directory again; changes not yet written are kept.
  Status reload();

  // Writes every change made so far, off the loop's thread; `done` runs on
  // the loop's thread. A change whose file could not be written is taken
  // back, so the store holds what its files hold.
  void save(std::function<void(Status)> done) { writer_.save(std::move(done)); }
  Status save_and_wait() { return writer_.save_and_wait(); }
  void wait_for_writes() { writer_.wait_until_idle(); }

 private:
  struct Change {
    std::uint64_t version = 0;
    std::optional<nlohmann::json> value;  // none: the key is deleted
  };
  void change(std::string key, std::optional<nlohmann::json> value);
  Status write_changes();
  std::set<std::string, std::less<>> current_keys() const;  // under lock_

  const std::filesystem::path directory_;

  mutable std::mutex lock_;  // the writer thread and the loop share what follows
  std::set<std::string, std::less<>> on_disk_;
  std::map<std::string, Change, std::less<>> pending_;
  std::uint64_t next_version_ = 0;
  std::optional<std::string> unreadable_;

  StoreWriter writer_;  // last: stopped before the rest goes
};

}  // namespace dorvelle::services
