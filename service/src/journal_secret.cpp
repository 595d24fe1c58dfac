/*
 * Keeps the reading page's secret as 64 lowercase hex digits in a file beside the database.
 * journal_secret tries read_journal_secret first and creates the file only when that yields
 * nothing, so a stored secret is handed out again. A malformed file is not overwritten: it blocks
 * creation until someone removes it.
 */
#include "journal_secret.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "secrets.h"

namespace fs = std::filesystem;

namespace {

constexpr std::size_t secret_length = 64;

bool well_formed(const std::string& text) {
  if (text.size() != secret_length) return false;
  for (char c : text)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

}  // namespace

// For dir/a.sqlite this is dir/a.sqlite.journal-secret, so two databases in one folder keep
// separate secrets.
fs::path journal_secret_file(const fs::path& db) {
  return db.parent_path() / (db.filename().string() + ".journal-secret");
}

std::optional<std::string> read_journal_secret(const fs::path& db) {
  int fd = ::open(journal_secret_file(db).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  // Room for 64 digits and a CRLF; a longer run of digits leaves more than 64 characters and fails
  // well_formed.
  char buffer[secret_length + 2];
  ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (got < 0) return std::nullopt;
  std::string text(buffer, static_cast<std::size_t>(got));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (!well_formed(text)) return std::nullopt;
  return text;
}

std::string journal_secret(const fs::path& db) {
  if (auto secret = read_journal_secret(db)) return *secret;
  fs::path file = journal_secret_file(db);
  // Written whole into a private temporary, then linked into place: a second
  // process making one at the same moment either wins or reads ours.
  std::string temp = (file.parent_path() / ".journal-secret.XXXXXX").string();
  int fd = mkstemp(temp.data());
  if (fd < 0) throw std::runtime_error("cannot make " + file.string() + ": " + std::strerror(errno));
  std::string secret = new_token();
  std::string line = secret + "\n";
  bool ok = ::fchmod(fd, 0600) == 0 &&
            ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size()) && ::fsync(fd) == 0;
  ::close(fd);
  // link, unlike rename, fails with EEXIST instead of replacing an existing file, so the first
  // writer's secret stands.
  int linked = ok ? ::link(temp.c_str(), file.c_str()) : -1;
  // Saved here because unlink may change errno.
  int error = errno;
  ::unlink(temp.c_str());
  if (linked == 0) return secret;
  if (ok && error == EEXIST) {
    if (auto theirs = read_journal_secret(db)) return *theirs;
    throw std::runtime_error(file.string() +
                             " does not hold a journal secret; remove it to make a new one");
  }
  throw std::runtime_error("cannot make " + file.string() + ": " + std::strerror(error));
}

bool same_journal_secret(std::string_view given, std::string_view expected) {
  // CRYPTO_memcmp reads the same count from both sides, so lengths must match first; an empty
  // expected secret matches nothing.
  if (given.size() != expected.size() || expected.empty()) return false;
  return CRYPTO_memcmp(given.data(), expected.data(), expected.size()) == 0;
}
