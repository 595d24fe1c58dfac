// Everything the service keeps, in one SQLite file shared by the running
// server and the command-line tools (which play the phone and inject faults).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite_db.h"

struct PhoneSettings {
  std::string banana_id = "ned";
  std::string banana_name;
  std::string look = "pixel";
  std::string paper = "cream";
  bool away = false;
};

struct PhoneChange {
  std::optional<std::string> banana_id, banana_name, look, paper;
  std::optional<bool> away;
};

struct Fault {
  // status: that status with a set body; size: the normal reply padded to
  // `size` bytes; cut: the normal reply stopping after `size` bytes of body;
  // redirect: 307 to `location`; read_rate: the request body read at `size`
  // bytes a second, then the normal reply.
  enum class Kind { status, reset, delay, size, cut, redirect, read_rate };
  Kind kind = Kind::status;
  int status = 500;
  bool html = false;
  int delay_ms = 0;
  std::string action;               // empty: any request; otherwise only requests naming this action
  std::optional<std::string> body;  // the bytes a status fault sends instead of its own
  std::string content_type;         // empty: the fault's usual type
  std::string location;
  std::int64_t size = 0;
};

struct ClaimRules {
  std::int64_t code_lifetime_s;
  std::int64_t failure_window_s;
  std::int64_t max_failures;  // within the window; more get refused outright
};

enum class ClaimOutcome { paired, unknown_code, expired_code, rate_limited };

// The file and its write-ahead log as a look found them (modification times
// and sizes): whether anything changed them since.
struct FileStamp {
  std::int64_t db_ns = -1, db_size = -1, wal_ns = -1, wal_size = -1;
  bool operator==(const FileStamp&) const = default;
};

struct DayTally {
  std::int64_t day_count = 0;
  std::optional<std::string> last_day;
};

struct PageSummary {
  std::string client_id, entry_id, day_key, title;
  std::int64_t body_length = 0;  // UTF-16 units, as the views count
  std::int64_t photo_count = 0;
};

struct StoredPhoto {
  std::string entry_id;
  std::int64_t index = 0;  // order of arrival within the page, from 1
  std::string jpeg;
};

// A page as a person reads it, with its photos' ids in order of arrival.
struct JournalPage {
  std::int64_t id = 0;
  std::string entry_id, day_key, title, body;
  std::vector<std::int64_t> photo_ids;
  std::int64_t created_at = 0;  // filled where a list is read in screens
};

// The newest nudge from a computer ("use phone"), and how many came so far.
struct NudgeLog {
  std::int64_t count = 0;
  std::int64_t last_at = 0;  // seconds since the epoch; 0 before the first
  std::string last_from;     // the name the computer paired with
};

// Where a list of pages, newest first, goes on from: the last page shown.
struct PageCursor {
  std::string day_key;
  std::int64_t created_at = 0;
  std::int64_t id = 0;
};

// A page brought in by an import; it belongs to no pairing.
struct ImportedPage {
  std::string entry_id, client_id, title, body, day_key;
  std::int64_t body_length = 0;  // UTF-16 units
  std::int64_t created_at = 0;   // orders it among the pages of its day
};

class Store {
 public:
  explicit Store(const std::filesystem::path& file);

  // "ok", or what SQLite found damaged (in one table and its indexes when
  // one is named).
  std::string check(std::string_view table = {}) { return db_.quick_check(table); }

  PhoneSettings phone();
  void change_phone(const PhoneChange& change);
  std::optional<std::string> fixed_today();
  void fix_today(const std::optional<std::string>& day_key);
  void add_phone_day(const std::string& day_key);

  // False when the code exists already (the caller draws another).
  bool add_code(const std::string& code, std::int64_t now);
  ClaimOutcome claim(const std::string& code, const std::string& token_hash, const std::string& device_name,
                     std::int64_t now, const ClaimRules& rules);
  std::optional<std::int64_t> pairing_for(const std::string& token_hash);
  void revoke_all();

  // Returns the page's entry id: the stored one when client_id is known.
  // Pages saved at once by the threads of one process share a commit (one
  // fsync for them all); each returns once its page is on disk.
  std::string save_page(std::int64_t pairing, const std::string& client_id,
                        const std::string& fresh_entry_id, const std::string& title,
                        const std::string& body, std::int64_t body_length, const std::string& day_key,
                        std::int64_t now);
  bool has_page(const std::string& entry_id);
  // False when this page holds a photo with this key already (nothing stored).
  bool add_photo(const std::string& entry_id, const std::optional<std::string>& photo_key,
                 const std::string& jpeg, std::int64_t width, std::int64_t height, std::int64_t now);
  DayTally day_tally();
  std::vector<PageSummary> pages();
  std::vector<StoredPhoto> photos();

  // Pages from that day on, oldest first.
  std::vector<JournalPage> journal(const std::string& since_day);
  // Pages written on today's day of the month in earlier months and years.
  std::vector<JournalPage> pages_on_this_day(const std::string& today, std::int64_t limit);
  // Pages holding every word (the last may be the start of one), newest first.
  std::vector<JournalPage> search_pages(const std::string& words, std::int64_t limit);
  // Saved here or recorded with `wrote`, from that day on (every one by default).
  std::vector<std::string> written_days(const std::string& first = "");
  std::optional<std::string> photo(std::int64_t id);

  // Reads that see the file as it stood at the first of them.
  void reading(const std::function<void()>& work);
  // Imports: the whole file in one transaction, everything or nothing.
  void in_one_transaction(const std::function<void()>& work);
  // False when a page with this entry id or client id is here already
  // (nothing stored). Its photos go in with add_photo.
  bool add_imported_page(const ImportedPage& page);

  void set_fault(const Fault& fault, std::int64_t count);  // count 0 clears
  // The fault waiting for the next request, without using it up (kind,
  // action and size only): what to do while the request is still arriving.
  std::optional<Fault> pending_fault();
  // Uses up one, when the fault is for any request or for this action.
  std::optional<Fault> take_fault(const std::string& action);

  // The companion page: the reading list in screens, the words written per
  // day and the computer's nudges.
  // Pages newest first (by day, then by when they were written), after the cursor.
  std::vector<JournalPage> pages_after(const std::optional<PageCursor>& after, std::int64_t limit);
  // Words in the bodies of the pages of each of these days that has any, and
  // of each day from `from` to `to` that has any (none when `from` is empty).
  std::map<std::string, std::int64_t> words_on_days(std::vector<std::string> days,
                                                    const std::string& from = "",
                                                    const std::string& to = "");
  void record_nudge(std::int64_t pairing, std::int64_t now);
  NudgeLog nudges();

 private:
  std::optional<std::string> setting(const char* key);
  void put_setting(const char* key, const std::string& value);
  void attach_photo_ids(std::vector<JournalPage>& pages);
  void count_words_of_every_page();
  FileStamp stamp() const;  // the files as they stand now
  // Runs a save or a photo in a transaction of its own, after a check of the
  // pages when the files changed since they were last known sound.
  void own_write(const std::function<void()>& work);
  std::filesystem::path file_;
  Database db_;
};
