#include "store.h"

#include <sys/stat.h>

#include <condition_variable>
#include <exception>
#include <map>
#include <memory>
#include <mutex>

namespace {

constexpr const char* schema = R"sql(
CREATE TABLE IF NOT EXISTS settings (key TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS codes (
  code TEXT PRIMARY KEY, created_at INTEGER NOT NULL, used INTEGER NOT NULL DEFAULT 0);
CREATE TABLE IF NOT EXISTS claim_failures (at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS pairings (
  id INTEGER PRIMARY KEY, token_hash TEXT NOT NULL UNIQUE, device_name TEXT NOT NULL,
  created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS pages (
  entry_id TEXT PRIMARY KEY, client_id TEXT NOT NULL UNIQUE, pairing_id INTEGER NOT NULL,
  title TEXT NOT NULL, body TEXT NOT NULL, body_length INTEGER NOT NULL,
  day_key TEXT NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS photos (
  id INTEGER PRIMARY KEY, entry_id TEXT NOT NULL REFERENCES pages(entry_id),
  jpeg BLOB NOT NULL, width INTEGER NOT NULL, height INTEGER NOT NULL, created_at INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS phone_days (day_key TEXT PRIMARY KEY);
CREATE TABLE IF NOT EXISTS faults (
  id INTEGER PRIMARY KEY CHECK (id = 1), kind TEXT NOT NULL, status INTEGER NOT NULL,
  html INTEGER NOT NULL, delay_ms INTEGER NOT NULL, remaining INTEGER NOT NULL);
PRAGMA user_version = 1;
)sql";

// Version 2: a fault may be meant for one action only.
constexpr const char* to_version_2 = R"sql(
ALTER TABLE faults ADD COLUMN action TEXT NOT NULL DEFAULT '';
PRAGMA user_version = 2;
)sql";

// Version 3: faults that send a given body, a padded or cut reply, a redirect.
constexpr const char* to_version_3 = R"sql(
ALTER TABLE faults ADD COLUMN body BLOB;
ALTER TABLE faults ADD COLUMN content_type TEXT NOT NULL DEFAULT '';
ALTER TABLE faults ADD COLUMN location TEXT NOT NULL DEFAULT '';
ALTER TABLE faults ADD COLUMN size INTEGER NOT NULL DEFAULT 0;
PRAGMA user_version = 3;
)sql";

// Version 4: a photo may carry the client's key for it; a repeated key is
// the same photo sent again after its answer was lost.
constexpr const char* to_version_4 = R"sql(
ALTER TABLE photos ADD COLUMN photo_key TEXT;
CREATE UNIQUE INDEX IF NOT EXISTS photos_by_key ON photos (entry_id, photo_key);
PRAGMA user_version = 4;
)sql";

// Version 5: full-text search over titles and bodies, kept by triggers and
// filled from the pages already there.
constexpr const char* to_version_5 = R"sql(
CREATE VIRTUAL TABLE IF NOT EXISTS pages_text USING fts5 (
  title, body, content = 'pages', content_rowid = 'rowid', tokenize = 'unicode61 remove_diacritics 2');
CREATE TRIGGER IF NOT EXISTS pages_text_insert AFTER INSERT ON pages BEGIN
  INSERT INTO pages_text (rowid, title, body) VALUES (new.rowid, new.title, new.body);
END;
CREATE TRIGGER IF NOT EXISTS pages_text_delete AFTER DELETE ON pages BEGIN
  INSERT INTO pages_text (pages_text, rowid, title, body) VALUES ('delete', old.rowid, old.title, old.body);
END;
CREATE TRIGGER IF NOT EXISTS pages_text_update AFTER UPDATE ON pages BEGIN
  INSERT INTO pages_text (pages_text, rowid, title, body) VALUES ('delete', old.rowid, old.title, old.body);
  INSERT INTO pages_text (rowid, title, body) VALUES (new.rowid, new.title, new.body);
END;
INSERT INTO pages_text (pages_text) VALUES ('rebuild');
PRAGMA user_version = 5;
)sql";

// Version 6: the pages by day, so that a screen of the newest is read
// without sorting every page; the days written and their tally, kept by
// triggers, so the desk's day count reads one row instead of every page.
constexpr const char* to_version_6 = R"sql(
CREATE INDEX IF NOT EXISTS pages_by_day ON pages (day_key, created_at);
CREATE TABLE IF NOT EXISTS written_days (day_key TEXT PRIMARY KEY) WITHOUT ROWID;
INSERT OR IGNORE INTO written_days (day_key) SELECT day_key FROM pages UNION SELECT day_key FROM phone_days;
CREATE TABLE IF NOT EXISTS day_tally (
  id INTEGER PRIMARY KEY CHECK (id = 1), day_count INTEGER NOT NULL, last_day TEXT);
INSERT OR REPLACE INTO day_tally (id, day_count, last_day)
  SELECT 1, COUNT(*), MAX(day_key) FROM written_days;
CREATE TRIGGER IF NOT EXISTS day_tally_up AFTER INSERT ON written_days BEGIN
  UPDATE day_tally SET day_count = day_count + 1,
    last_day = CASE WHEN last_day IS NULL OR new.day_key > last_day THEN new.day_key ELSE last_day END;
END;
CREATE TRIGGER IF NOT EXISTS day_tally_down AFTER DELETE ON written_days BEGIN
  UPDATE day_tally SET day_count = day_count - 1, last_day = (SELECT MAX(day_key) FROM written_days);
END;
CREATE TRIGGER IF NOT EXISTS written_days_page AFTER INSERT ON pages BEGIN
  INSERT INTO written_days (day_key) SELECT new.day_key
    WHERE NOT EXISTS (SELECT 1 FROM written_days WHERE day_key = new.day_key);
END;
CREATE TRIGGER IF NOT EXISTS written_days_phone AFTER INSERT ON phone_days BEGIN
  INSERT INTO written_days (day_key) SELECT new.day_key
    WHERE NOT EXISTS (SELECT 1 FROM written_days WHERE day_key = new.day_key);
END;
CREATE TRIGGER IF NOT EXISTS written_days_page_gone AFTER DELETE ON pages BEGIN
  DELETE FROM written_days WHERE day_key = old.day_key
    AND NOT EXISTS (SELECT 1 FROM pages WHERE day_key = old.day_key)
    AND NOT EXISTS (SELECT 1 FROM phone_days WHERE day_key = old.day_key);
END;
CREATE TRIGGER IF NOT EXISTS written_days_phone_gone AFTER DELETE ON phone_days BEGIN
  DELETE FROM written_days WHERE day_key = old.day_key
    AND NOT EXISTS (SELECT 1 FROM pages WHERE day_key = old.day_key);
END;
PRAGMA user_version = 6;
)sql";

// Version 7: each page's words, counted as it comes, and their tally per
// day, kept by triggers, so the reading page's word counts read a row a day
// instead of every body of the days it shows; the pages by their day of the
// month, so "on this day" reads only the pages it shows. Full-text entries
// are redone only when a title or body changes (not for the word counts).
constexpr const char* to_version_7_columns = R"sql(
ALTER TABLE pages ADD COLUMN words INTEGER NOT NULL DEFAULT 0;
DROP TRIGGER IF EXISTS pages_text_update;
CREATE TRIGGER pages_text_update AFTER UPDATE OF title, body ON pages BEGIN
  INSERT INTO pages_text (pages_text, rowid, title, body) VALUES ('delete', old.rowid, old.title, old.body);
  INSERT INTO pages_text (rowid, title, body) VALUES (new.rowid, new.title, new.body);
END;
)sql";

constexpr const char* to_version_7 = R"sql(
CREATE INDEX IF NOT EXISTS pages_by_day_of_month ON pages (substr(day_key, 9, 2), day_key);
CREATE TABLE IF NOT EXISTS day_words (day_key TEXT PRIMARY KEY, words INTEGER NOT NULL) WITHOUT ROWID;
INSERT OR REPLACE INTO day_words (day_key, words) SELECT day_key, SUM(words) FROM pages GROUP BY day_key;
CREATE TRIGGER IF NOT EXISTS day_words_page AFTER INSERT ON pages BEGIN
  INSERT INTO day_words (day_key, words) VALUES (new.day_key, new.words)
    ON CONFLICT (day_key) DO UPDATE SET words = words + excluded.words;
END;
CREATE TRIGGER IF NOT EXISTS day_words_page_gone AFTER DELETE ON pages BEGIN
  UPDATE day_words SET words = words - old.words WHERE day_key = old.day_key;
  DELETE FROM day_words WHERE day_key = old.day_key
    AND NOT EXISTS (SELECT 1 FROM pages WHERE day_key = old.day_key);
END;
PRAGMA user_version = 7;
)sql";

// Words as a person counts them in a body: runs of anything but white space.
std::int64_t word_count(std::string_view text) {
  std::int64_t words = 0;
  bool inside = false;
  for (unsigned char c : text) {
    bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
    if (!space && !inside) ++words;
    inside = !space;
  }
  return words;
}

const char* kind_name(Fault::Kind kind) {
  switch (kind) {
    case Fault::Kind::status:
      return "status";
    case Fault::Kind::reset:
      return "reset";
    case Fault::Kind::delay:
      return "delay";
    case Fault::Kind::size:
      return "size";
    case Fault::Kind::cut:
      return "cut";
    case Fault::Kind::redirect:
      return "redirect";
    case Fault::Kind::read_rate:
      return "read_rate";
  }
  return "status";
}

Fault::Kind kind_named(const std::string& name) {
  for (auto kind : {Fault::Kind::reset, Fault::Kind::delay, Fault::Kind::size, Fault::Kind::cut,
                    Fault::Kind::redirect, Fault::Kind::read_rate})
    if (name == kind_name(kind)) return kind;
  return Fault::Kind::status;
}

}  // namespace

Store::Store(const std::filesystem::path& file) : file_(file), db_(file) {
  // WAL lets the server read while a command-line tool writes.
  db_.exec("PRAGMA journal_mode = WAL");
  // Every commit reaches the disk before its answer goes out: an accepted
  // page survives a power cut. (FULL is SQLite's default; said here so a
  // build with another default cannot weaken it.)
  db_.exec("PRAGMA synchronous = FULL");
  auto version = [this] {
    auto st = db_.prepare("PRAGMA user_version");
    return st.step() ? st.integer(0) : 0;
  };
  if (version() >= 7) return;
  // Read again inside the transaction: another process may have just done it.
  Transaction tx(db_);
  std::int64_t found = version();
  if (found < 1) db_.exec(schema);
  if (found < 2) db_.exec(to_version_2);
  if (found < 3) db_.exec(to_version_3);
  if (found < 4) db_.exec(to_version_4);
  if (found < 5) db_.exec(to_version_5);
  if (found < 6) db_.exec(to_version_6);
  if (found < 7) {
    db_.exec(to_version_7_columns);
    count_words_of_every_page();
    db_.exec(to_version_7);
  }
  tx.commit();
}

void Store::count_words_of_every_page() {
  std::vector<std::pair<std::int64_t, std::int64_t>> counted;
  {
    auto st = db_.prepare("SELECT rowid, body FROM pages");
    while (st.step()) counted.emplace_back(st.integer(0), word_count(st.text(1)));
  }
  auto update = db_.prepare("UPDATE pages SET words = ?2 WHERE rowid = ?1");
  for (auto [row, words] : counted) update.reset().bind(1, row).bind(2, words).run();
}

std::optional<std::string> Store::setting(const char* key) {
  auto st = db_.prepare("SELECT value FROM settings WHERE key = ?1");
  st.bind(1, key);
  if (!st.step()) return std::nullopt;
  return st.text(0);
}

void Store::put_setting(const char* key, const std::string& value) {
  db_.prepare("INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = ?2")
      .bind(1, key)
      .bind(2, value)
      .run();
}

PhoneSettings Store::phone() {
  PhoneSettings out;
  if (auto v = setting("banana_id")) out.banana_id = *v;
  if (auto v = setting("banana_name")) out.banana_name = *v;
  if (auto v = setting("look")) out.look = *v;
  if (auto v = setting("paper")) out.paper = *v;
  if (auto v = setting("away")) out.away = *v == "1";
  return out;
}

void Store::change_phone(const PhoneChange& change) {
  Transaction tx(db_);
  if (change.banana_id) put_setting("banana_id", *change.banana_id);
  if (change.banana_name) put_setting("banana_name", *change.banana_name);
  if (change.look) put_setting("look", *change.look);
  if (change.paper) put_setting("paper", *change.paper);
  if (change.away) put_setting("away", *change.away ? "1" : "0");
  tx.commit();
}

std::optional<std::string> Store::fixed_today() { return setting("today"); }

void Store::fix_today(const std::optional<std::string>& day_key) {
  if (day_key)
    put_setting("today", *day_key);
  else
    db_.prepare("DELETE FROM settings WHERE key = 'today'").run();
}

void Store::add_phone_day(const std::string& day_key) {
  db_.prepare("INSERT OR IGNORE INTO phone_days (day_key) VALUES (?1)").bind(1, day_key).run();
}

bool Store::add_code(const std::string& code, std::int64_t now) {
  db_.prepare("INSERT OR IGNORE INTO codes (code, created_at) VALUES (?1, ?2)")
      .bind(1, code)
      .bind(2, now)
      .run();
  return db_.changes() == 1;
}

ClaimOutcome Store::claim(const std::string& code, const std::string& token_hash,
                          const std::string& device_name, std::int64_t now, const ClaimRules& rules) {
  Transaction tx(db_);
  db_.prepare("DELETE FROM claim_failures WHERE at <= ?1").bind(1, now - rules.failure_window_s).run();
  auto failures = db_.prepare("SELECT COUNT(*) FROM claim_failures");
  failures.step();
  if (failures.integer(0) >= rules.max_failures) {
    tx.commit();
    return ClaimOutcome::rate_limited;
  }

  auto lookup = db_.prepare("SELECT created_at FROM codes WHERE code = ?1 AND used = 0");
  lookup.bind(1, code);
  ClaimOutcome outcome = ClaimOutcome::paired;
  if (!lookup.step())
    outcome = ClaimOutcome::unknown_code;
  else if (now - lookup.integer(0) >= rules.code_lifetime_s)
    outcome = ClaimOutcome::expired_code;

  if (outcome != ClaimOutcome::paired) {
    db_.prepare("INSERT INTO claim_failures (at) VALUES (?1)").bind(1, now).run();
    tx.commit();
    return outcome;
  }
  db_.prepare("UPDATE codes SET used = 1 WHERE code = ?1").bind(1, code).run();
  db_.prepare("INSERT INTO pairings (token_hash, device_name, created_at) VALUES (?1, ?2, ?3)")
      .bind(1, token_hash)
      .bind(2, device_name)
      .bind(3, now)
      .run();
  tx.commit();
  return ClaimOutcome::paired;
}

std::optional<std::int64_t> Store::pairing_for(const std::string& token_hash) {
  auto st = db_.prepare("SELECT id FROM pairings WHERE token_hash = ?1");
  st.bind(1, token_hash);
  if (!st.step()) return std::nullopt;
  return st.integer(0);
}

void Store::revoke_all() { db_.exec("DELETE FROM pairings"); }

namespace {

struct PendingPage {
  std::int64_t pairing;
  const std::string &client_id, &fresh_entry_id, &title, &body;
  std::int64_t body_length;
  const std::string& day_key;
  std::int64_t now;
  std::int64_t words;
  std::string entry_id;
  std::exception_ptr failure;
  bool finished = false;
};

// The pages of one file waiting for a commit. Whoever finds no commit under
// way makes one for everything gathered so far; the rest wait for theirs.
struct SaveGroup {
  std::mutex lock;
  std::condition_variable committed;
  std::vector<PendingPage*> waiting;
  bool committing = false;
};

// What the files of one path looked like when last known sound.
struct SoundStamp {
  std::mutex lock;
  std::optional<FileStamp> stamp;
};

// The one T of a file in this process, made at first use.
template <typename T>
T& of_file(const std::filesystem::path& file) {
  static std::mutex lock;
  static std::map<std::string, std::unique_ptr<T>> made;
  std::lock_guard hold(lock);
  auto& one = made[file.string()];
  if (!one) one = std::make_unique<T>();
  return *one;
}

}  // namespace

FileStamp Store::stamp() const {
  FileStamp s;
  struct stat st {};
  if (::stat(file_.c_str(), &st) == 0) {
    s.db_ns = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
    s.db_size = st.st_size;
  }
  const std::string wal = file_.string() + "-wal";
  if (::stat(wal.c_str(), &st) == 0) {
    s.wal_ns = st.st_mtim.tv_sec * 1'000'000'000LL + st.st_mtim.tv_nsec;
    s.wal_size = st.st_size;
  }
  return s;
}

void Store::own_write(const std::function<void()>& work) {
  auto data_version = [this] {
    auto st = db_.prepare("PRAGMA data_version");
    return st.step() ? st.integer(0) : -1;
  };
  Transaction tx(db_);
  // With the write lock held, no other connection commits until ours has:
  // the files change between these two stamps by this write alone. The
  // writers of this process wait for the transaction's end, so the sound
  // stamp moves on in the order the writes were made.
  const FileStamp before = stamp();
  const std::int64_t version = data_version();
  SoundStamp& sound = of_file<SoundStamp>(file_);
  bool known_sound;
  {
    std::lock_guard hold(sound.lock);
    known_sound = sound.stamp == before;
  }
  // A page goes into the table every reading of pages walks: damage there
  // does not always stop the write itself, so it is looked for first. The
  // check walks every page (about 15 ms at 10,000), so it runs only when
  // something other than this process's saves and photos changed the files
  // since they were last found sound (another program, the command line, a
  // disk that flipped bytes).
  if (!known_sound) {
    std::string found = check("pages");
    if (found != "ok") throw DatabaseError::damage(found);
  }
  work();
  tx.commit();
  const FileStamp after = stamp();
  // Another connection's commit since ours changes the data version.
  if (data_version() != version) return;
  std::lock_guard hold(sound.lock);
  sound.stamp = after;
}

std::string Store::save_page(std::int64_t pairing, const std::string& client_id,
                             const std::string& fresh_entry_id, const std::string& title,
                             const std::string& body, std::int64_t body_length, const std::string& day_key,
                             std::int64_t now) {
  PendingPage mine{pairing, client_id, fresh_entry_id,   title, body, body_length,
                   day_key, now,       word_count(body), {},    {}};
  SaveGroup& group = of_file<SaveGroup>(file_);
  std::unique_lock hold(group.lock);
  group.waiting.push_back(&mine);
  while (!mine.finished) {
    if (group.committing) {
      group.committed.wait(hold);
      continue;
    }
    group.committing = true;
    std::vector<PendingPage*> batch;
    batch.swap(group.waiting);
    hold.unlock();
    // One transaction: every page of the batch is on disk, or none is and
    // each of them fails (their desks send them again).
    std::exception_ptr failure;
    try {
      own_write([&] {
        for (PendingPage* page : batch) {
          // A repeated delivery of the same page keeps the first copy and its id.
          db_.prepare(
                 "INSERT INTO pages (entry_id, client_id, pairing_id, title, body, body_length, day_key, "
                 "created_at, words) "
                 "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT(client_id) DO NOTHING")
              .bind(1, page->fresh_entry_id)
              .bind(2, page->client_id)
              .bind(3, page->pairing)
              .bind(4, page->title)
              .bind(5, page->body)
              .bind(6, page->body_length)
              .bind(7, page->day_key)
              .bind(8, page->now)
              .bind(9, page->words)
              .run();
          auto st = db_.prepare("SELECT entry_id FROM pages WHERE client_id = ?1");
          st.bind(1, page->client_id);
          if (!st.step()) throw DatabaseError("a saved page vanished");
          page->entry_id = st.text(0);
        }
      });
    } catch (...) {
      failure = std::current_exception();
    }
    hold.lock();
    for (PendingPage* page : batch) {
      page->failure = failure;
      page->finished = true;
    }
    group.committing = false;
    group.committed.notify_all();
  }
  if (mine.failure) std::rethrow_exception(mine.failure);
  return mine.entry_id;
}

bool Store::has_page(const std::string& entry_id) {
  auto st = db_.prepare("SELECT 1 FROM pages WHERE entry_id = ?1");
  st.bind(1, entry_id);
  return st.step();
}

bool Store::add_photo(const std::string& entry_id, const std::optional<std::string>& photo_key,
                      const std::string& jpeg, std::int64_t width, std::int64_t height, std::int64_t now) {
  bool stored = false;
  auto store = [&] {
    // Photos without a key are all kept (NULLs never clash in the index).
    auto insert = db_.prepare(
        "INSERT INTO photos (entry_id, jpeg, width, height, created_at, photo_key) VALUES (?1, ?2, ?3, ?4, "
        "?5, ?6) "
        "ON CONFLICT(entry_id, photo_key) DO NOTHING");
    insert.bind(1, entry_id).bind_blob(2, jpeg).bind(3, width).bind(4, height).bind(5, now);
    if (photo_key)
      insert.bind(6, *photo_key);
    else
      insert.bind_null(6);
    insert.run();
    stored = db_.changes() == 1;
  };
  // Waits its turn among the writers, unless an import holds the turn already.
  if (db_.in_transaction())
    store();
  else
    own_write(store);
  return stored;
}

DayTally Store::day_tally() {
  auto st = db_.prepare("SELECT day_count, last_day FROM day_tally");
  st.step();
  DayTally out;
  out.day_count = st.integer(0);
  if (!st.is_null(1)) out.last_day = st.text(1);
  return out;
}

std::vector<PageSummary> Store::pages() {
  auto st = db_.prepare(
      "SELECT p.client_id, p.entry_id, p.day_key, p.title, p.body_length, "
      "(SELECT COUNT(*) FROM photos f WHERE f.entry_id = p.entry_id) "
      "FROM pages p ORDER BY p.created_at, p.rowid");
  std::vector<PageSummary> out;
  while (st.step())
    out.push_back({st.text(0), st.text(1), st.text(2), st.text(3), st.integer(4), st.integer(5)});
  return out;
}

std::vector<StoredPhoto> Store::photos() {
  auto st = db_.prepare(
      "SELECT entry_id, ROW_NUMBER() OVER (PARTITION BY entry_id ORDER BY id), jpeg FROM photos ORDER BY "
      "id");
  std::vector<StoredPhoto> out;
  while (st.step()) out.push_back({st.text(0), st.integer(1), st.blob(2)});
  return out;
}

namespace {

std::vector<JournalPage> read_pages(Statement& st) {
  std::vector<JournalPage> out;
  while (st.step()) {
    JournalPage page{st.integer(0), st.text(1), st.text(2), st.text(3), st.text(4), {}};
    out.push_back(std::move(page));
  }
  return out;
}

constexpr const char* page_columns = "SELECT p.rowid, p.entry_id, p.day_key, p.title, p.body FROM pages p ";

}  // namespace

void Store::attach_photo_ids(std::vector<JournalPage>& pages) {
  auto ids = db_.prepare("SELECT id FROM photos WHERE entry_id = ?1 ORDER BY id");
  for (auto& page : pages) {
    ids.reset().bind(1, page.entry_id);
    while (ids.step()) page.photo_ids.push_back(ids.integer(0));
  }
}

std::vector<JournalPage> Store::journal(const std::string& since_day) {
  auto st = db_.prepare(std::string(page_columns) +
                        "WHERE p.day_key >= ?1 ORDER BY p.day_key, p.created_at, p.rowid");
  st.bind(1, since_day);
  auto out = read_pages(st);
  attach_photo_ids(out);
  return out;
}

std::vector<JournalPage> Store::pages_on_this_day(const std::string& today, std::int64_t limit) {
  // The same day of the month in an earlier month or year.
  auto st = db_.prepare(
      std::string(page_columns) +
      "WHERE substr(p.day_key, 9, 2) = substr(?1, 9, 2) AND p.day_key < substr(?1, 1, 8) || '00' "
      "ORDER BY p.day_key DESC, p.rowid DESC LIMIT ?2");
  st.bind(1, today).bind(2, limit);
  auto out = read_pages(st);
  attach_photo_ids(out);
  return out;
}

std::vector<JournalPage> Store::search_pages(const std::string& words, std::int64_t limit) {
  // Each word is quoted, so what a person types is matched as words and
  // never read as the search syntax; the last one also matches as a prefix.
  std::string query;
  std::string word;
  auto flush = [&] {
    if (word.empty()) return;
    std::string quoted = "\"";
    for (char c : word) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    quoted += "\"";
    if (!query.empty()) query += " ";
    query += quoted;
    word.clear();
  };
  for (char c : words) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
      flush();
    else
      word += c;
  }
  flush();
  if (query.empty()) return {};
  query += "*";
  auto st = db_.prepare(std::string(page_columns) +
                        "JOIN pages_text t ON t.rowid = p.rowid WHERE pages_text MATCH ?1 "
                        "ORDER BY p.day_key DESC, p.rowid DESC LIMIT ?2");
  st.bind(1, query).bind(2, limit);
  auto out = read_pages(st);
  attach_photo_ids(out);
  return out;
}

std::vector<std::string> Store::written_days(const std::string& first) {
  auto st = db_.prepare("SELECT day_key FROM written_days WHERE day_key >= ?1 ORDER BY 1");
  st.bind(1, first);
  std::vector<std::string> out;
  while (st.step()) out.push_back(st.text(0));
  return out;
}

std::optional<std::string> Store::photo(std::int64_t id) {
  auto st = db_.prepare("SELECT jpeg FROM photos WHERE id = ?1");
  st.bind(1, id);
  if (!st.step()) return std::nullopt;
  return st.blob(0);
}

void Store::reading(const std::function<void()>& work) {
  ReadTransaction snapshot(db_);
  work();
}

void Store::in_one_transaction(const std::function<void()>& work) {
  Transaction tx(db_);
  work();
  tx.commit();
}

bool Store::add_imported_page(const ImportedPage& page) {
  db_.prepare(
         "INSERT INTO pages (entry_id, client_id, pairing_id, title, body, body_length, day_key, "
         "created_at, words) VALUES (?1, ?2, 0, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT DO NOTHING")
      .bind(1, page.entry_id)
      .bind(2, page.client_id)
      .bind(3, page.title)
      .bind(4, page.body)
      .bind(5, page.body_length)
      .bind(6, page.day_key)
      .bind(7, page.created_at)
      .bind(8, word_count(page.body))
      .run();
  return db_.changes() == 1;
}

void Store::set_fault(const Fault& fault, std::int64_t count) {
  if (count <= 0) {
    db_.exec("DELETE FROM faults");
    return;
  }
  auto insert = db_.prepare(
      "INSERT OR REPLACE INTO faults "
      "(id, kind, status, html, delay_ms, remaining, action, body, content_type, location, size) "
      "VALUES (1, ?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10)");
  insert.bind(1, kind_name(fault.kind))
      .bind(2, std::int64_t{fault.status})
      .bind(3, std::int64_t{fault.html ? 1 : 0})
      .bind(4, std::int64_t{fault.delay_ms})
      .bind(5, count)
      .bind(6, fault.action)
      .bind(8, fault.content_type)
      .bind(9, fault.location)
      .bind(10, fault.size);
  if (fault.body)
    insert.bind_blob(7, *fault.body);
  else
    insert.bind_null(7);
  insert.run();
}

std::optional<Fault> Store::pending_fault() {
  auto st = db_.prepare("SELECT kind, action, size FROM faults WHERE id = 1 AND remaining > 0");
  if (!st.step()) return std::nullopt;
  Fault fault;
  fault.kind = kind_named(st.text(0));
  fault.action = st.text(1);
  fault.size = st.integer(2);
  return fault;
}

std::optional<Fault> Store::take_fault(const std::string& action) {
  // Most requests find no fault: look without the write lock first, so they
  // do not queue behind the desks that are saving.
  {
    auto any = db_.prepare(
        "SELECT 1 FROM faults WHERE id = 1 AND remaining > 0 AND (action = '' OR action = ?1)");
    any.bind(1, action);
    if (!any.step()) return std::nullopt;
  }
  Transaction tx(db_);
  auto st = db_.prepare(
      "SELECT kind, status, html, delay_ms, action, body IS NOT NULL, body, content_type, location, size "
      "FROM faults "
      "WHERE id = 1 AND remaining > 0 AND (action = '' OR action = ?1)");
  st.bind(1, action);
  if (!st.step()) return std::nullopt;
  Fault fault;
  std::string kind = st.text(0);
  fault.kind = kind_named(kind);
  fault.status = static_cast<int>(st.integer(1));
  fault.html = st.integer(2) != 0;
  fault.delay_ms = static_cast<int>(st.integer(3));
  fault.action = st.text(4);
  if (st.integer(5) != 0) fault.body = st.blob(6);
  fault.content_type = st.text(7);
  fault.location = st.text(8);
  fault.size = st.integer(9);
  db_.exec("UPDATE faults SET remaining = remaining - 1 WHERE id = 1");
  db_.exec("DELETE FROM faults WHERE remaining <= 0");
  tx.commit();
  return fault;
}

// The companion page.

std::vector<JournalPage> Store::pages_after(const std::optional<PageCursor>& after, std::int64_t limit) {
  // Row values keep the order total, so no page is shown twice or passed
  // over between screens.
  // Two statements, not one with "?1 IS NULL OR": that would walk the index
  // from the newest page to the cursor instead of starting at it.
  auto st = db_.prepare(
      std::string("SELECT p.rowid, p.entry_id, p.day_key, p.title, p.body, p.created_at FROM pages p ") +
      (after ? "WHERE (p.day_key, p.created_at, p.rowid) < (?2, ?3, ?4) " : "") +
      "ORDER BY p.day_key DESC, p.created_at DESC, p.rowid DESC LIMIT ?1");
  st.bind(1, limit);
  if (after) st.bind(2, after->day_key).bind(3, after->created_at).bind(4, after->id);
  std::vector<JournalPage> out;
  while (st.step()) {
    out.push_back({st.integer(0), st.text(1), st.text(2), st.text(3), st.text(4), {}});
    out.back().created_at = st.integer(5);
  }
  attach_photo_ids(out);
  return out;
}

std::map<std::string, std::int64_t> Store::words_on_days(std::vector<std::string> days,
                                                         const std::string& from, const std::string& to) {
  std::map<std::string, std::int64_t> out;
  if (!from.empty()) {
    // A run of days is one walk along the tally, not a look-up for each.
    auto st = db_.prepare("SELECT day_key, words FROM day_words WHERE day_key BETWEEN ?1 AND ?2");
    st.bind(1, from).bind(2, to);
    while (st.step()) out[st.text(0)] = st.integer(1);
    std::erase_if(days, [&](const std::string& day) { return day >= from && day <= to; });
  }
  if (days.empty()) return out;
  // One placeholder per day: the statement's text never holds the days.
  std::string places;
  for (std::size_t i = 0; i < days.size(); ++i) places += (i ? ", ?" : "?") + std::to_string(i + 1);
  auto st = db_.prepare("SELECT day_key, words FROM day_words WHERE day_key IN (" + places + ")");
  for (std::size_t i = 0; i < days.size(); ++i) st.bind(static_cast<int>(i + 1), days[i]);
  while (st.step()) out[st.text(0)] = st.integer(1);
  return out;
}

void Store::record_nudge(std::int64_t pairing, std::int64_t now) {
  Transaction tx(db_);
  auto name = db_.prepare("SELECT device_name FROM pairings WHERE id = ?1");
  name.bind(1, pairing);
  std::string from = name.step() ? name.text(0) : "";
  put_setting("nudge_count", std::to_string(nudges().count + 1));
  put_setting("nudge_at", std::to_string(now));
  put_setting("nudge_from", from);
  tx.commit();
}

NudgeLog Store::nudges() {
  NudgeLog out;
  auto number = [this](const char* key) {
    auto text = setting(key);
    return text ? std::stoll(*text) : std::int64_t{0};
  };
  out.count = number("nudge_count");
  out.last_at = number("nudge_at");
  out.last_from = setting("nudge_from").value_or("");
  return out;
}
