/*
 * Exercises the data directory on real files in temporary directories: cleaning up after a crash,
 * narrowing permissions, and the lock that admits one holder. tidy_data_directory does the first
 * two. DataDirectoryLock::try_take reports taken, held or failed, and the lock lasts as long as
 * the returned lock object, so the tests reset that object to play the end of a process.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "services/data_directory.hpp"
#include "services/paths.hpp"
#include "services/private_file.hpp"
#include "test_files.hpp"

using namespace dorvelle::services;
using dorvelle::testing::read_file;
using dorvelle::testing::TempDir;
namespace fs = std::filesystem;

// POSIX leaves it to the program to declare this. posix_spawn below needs it to pass the
// environment on.
extern char** environ;

namespace {

// Uses lstat, so a link reports its own mode and not its target's. The mask drops the file type
// but keeps the sticky bit, which the 01777 case depends on.
unsigned mode_of(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info.st_mode & 07777;
}

void write(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

using Outcome = DataDirectoryLock::Outcome;

}  // namespace

TEST(DataDirectoryTest, AfterACrashOnlyTheUnfinishedWritesGo) {
  TempDir temp;
  const fs::path dir = temp.path / "com.quentaro.dorvelle.desktop";
  ASSERT_TRUE(create_private_directories(dir));
  // What a crash between writing and renaming leaves: the whole new content,
  // token included, in a temporary file beside the old one.
  write(dir / kStoreFileName, "{\n  \"token\": \"old\"\n}");
  // The cut stops the writer once the temporary file is complete, so the call reports failure and
  // the old file stays in place.
  ASSERT_FALSE(write_file_atomically(dir / kStoreFileName, "{\n  \"token\": \"new\"\n}", 0600,
                                     WriteCut::before_rename));
  ASSERT_FALSE(write_file_atomically(dir / kWindowStateFileName, "{}", 0600, WriteCut::before_rename));
  // The writer picks the end of each temporary name, so the names have to be collected here,
  // before tidying, to check afterwards that they are gone.
  std::vector<fs::path> left;
  for (const auto& entry : fs::directory_iterator(dir))
    if (is_unfinished_write(entry.path().filename().string())) left.push_back(entry.path());
  ASSERT_EQ(left.size(), 2u) << "the writer's temporary names are the ones recognised";

  struct Kept {
    const char* name;
    const char* why;
  };
  // Near misses of the recognised form: a leading dot, a file name, ".tmp-" and exactly six
  // letters or digits. Each file holds its own reason as content, so a changed file is noticed as
  // well as a deleted one.
  const Kept kept[] = {
      {"dorvelle.json.damaged", "kept for recovery by hand"},
      {".dorvelle.lock", "the lock"},
      {"dorvelle.json.tmp-a1b2c3", "no leading dot: not a name the writer makes"},
      {".dorvelle.json.tmp-a1b2c", "five letters"},
      {".dorvelle.json.tmp-a1b2c3d", "seven letters"},
      {".dorvelle.json.tmp-a1b2c!", "not a letter or digit"},
      {".tmp-a1b2c3", "no file name"},
      {"notes.txt", "the user's own"},
  };
  for (const auto& k : kept) write(dir / k.name, k.why);
  // "dir123" has six characters, so the name fits and only the check of the file type can save it.
  fs::create_directory(dir / ".x.tmp-dir123");                      // not a file
  // The target is an existing regular file, so a check that followed links would take this for a
  // leftover.
  fs::create_symlink(dir / kStoreFileName, dir / ".y.tmp-link12");  // not a file of ours either

  ASSERT_TRUE(tidy_data_directory(dir));
  for (const auto& path : left) EXPECT_FALSE(fs::exists(path)) << path;
  for (const auto& k : kept) EXPECT_EQ(read_file(dir / k.name), k.why) << k.name;
  EXPECT_TRUE(fs::is_directory(dir / ".x.tmp-dir123"));
  EXPECT_TRUE(fs::is_symlink(dir / ".y.tmp-link12"));
  EXPECT_EQ(read_file(dir / kStoreFileName), "{\n  \"token\": \"old\"\n}");
}

TEST(DataDirectoryTest, AnExistingDirectoryBecomesOwnerOnly) {
  TempDir temp;
  const fs::path dir = temp.path / "com.quentaro.dorvelle.desktop";
  fs::create_directory(dir);
  ::chmod(dir.c_str(), 0755);
  write(dir / kStoreFileName, "{}");
  ::chmod((dir / kStoreFileName).c_str(), 0640);
  ::chmod(temp.path.c_str(), 0755);

  ASSERT_TRUE(tidy_data_directory(dir));
  EXPECT_EQ(mode_of(dir), 0700u);
  EXPECT_EQ(mode_of(temp.path), 0755u) << "the levels above are not ours";
  EXPECT_EQ(mode_of(dir / kStoreFileName), 0640u) << "files keep theirs until they are written";
}

TEST(DataDirectoryTest, TighteningOnlyTakesAccessAway) {
  // The result is the found mode without its group and other bits: 0575 becomes 0500 and 01777
  // becomes 01700. Simply setting 0700 would hand write access back to an owner who had removed
  // it.
  struct Case {
    unsigned found;
    unsigned after;
  };
  // What the owner took from themselves (a read-only directory) stays taken.
  const Case cases[] = {{0755, 0700}, {0750, 0700}, {0700, 0700},
                        {0500, 0500}, {0575, 0500}, {01777, 01700}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << std::oct << c.found);
    TempDir temp;
    const fs::path dir = temp.path / "com.quentaro.dorvelle.desktop";
    fs::create_directory(dir);
    ::chmod(dir.c_str(), c.found);
    ASSERT_TRUE(tidy_data_directory(dir));
    EXPECT_EQ(mode_of(dir), c.after);
    ::chmod(dir.c_str(), 0700);  // for the removal
  }
}

TEST(DataDirectoryTest, OneHolderAtATimeWithANoteForTheOthers) {
  TempDir temp;
  const fs::path dir = temp.path / "new" / "com.quentaro.dorvelle.desktop";

  // Neither "new" nor the directory inside it exists yet, so taking the lock has to create both
  // levels.
  auto first = DataDirectoryLock::try_take(dir);
  ASSERT_EQ(first.outcome, Outcome::taken) << first.error;
  EXPECT_EQ(mode_of(dir), 0700u) << "a missing directory is made owner-only";
  EXPECT_EQ(mode_of(dir / kLockFileName), 0600u);

  // Locked, but nothing said yet: a start still under way.
  auto early = DataDirectoryLock::try_take(dir);
  EXPECT_EQ(early.outcome, Outcome::held);
  EXPECT_EQ(early.holder, 0);
  EXPECT_EQ(early.note, "");

  ASSERT_TRUE(first.lock->write_note("bus 1234abcd"));
  ASSERT_TRUE(first.lock->write_note("alone"));  // a shorter note replaces a longer one
  auto later = DataDirectoryLock::try_take(dir);
  EXPECT_EQ(later.outcome, Outcome::held);
  EXPECT_EQ(later.holder, ::getpid());
  // If the longer note were not cut off first, writing "alone" over "bus 1234abcd" would read back
  // as "alone234abcd".
  EXPECT_EQ(later.note, "alone");
  EXPECT_FALSE(later.lock);

  first.lock.reset();  // the process ends
  auto next = DataDirectoryLock::try_take(dir);
  EXPECT_EQ(next.outcome, Outcome::taken);
}

TEST(DataDirectoryTest, AProgramStartedFromTheAppDoesNotKeepTheLock) {
  TempDir temp;
  auto first = DataDirectoryLock::try_take(temp.path);
  ASSERT_EQ(first.outcome, Outcome::taken);
  // A browser opened for a link outlives the app.
  pid_t child = 0;
  // posix_spawn takes its arguments as non-const char pointers, hence writable arrays instead of
  // literals.
  char sleep_path[] = "/bin/sleep";
  char seconds[] = "60";
  char* argv[] = {sleep_path, seconds, nullptr};
  ASSERT_EQ(::posix_spawn(&child, sleep_path, nullptr, nullptr, argv, environ), 0);
  // The child is still running here. Had it inherited the lock's descriptor, its copy could keep
  // the lock alive after this reset.
  first.lock.reset();
  // The outcome is stored and checked last, so the child is killed and reaped whatever it turns
  // out to be.
  const auto after = DataDirectoryLock::try_take(temp.path);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  EXPECT_EQ(after.outcome, Outcome::taken);
}

TEST(DataDirectoryTest, WhatCannotBeLockedSaysWhy) {
  TempDir temp;
  // A regular file holds the name, so the directory can be neither created nor opened, and the
  // outcome is failed rather than held.
  write(temp.path / "in-the-way", "a file where the directory should be");
  auto attempt = DataDirectoryLock::try_take(temp.path / "in-the-way");
  EXPECT_EQ(attempt.outcome, Outcome::failed);
  EXPECT_NE(attempt.error.find("in-the-way"), std::string::npos) << attempt.error;
}
