/*
 * Exercises file access on real files in temporary folders: atomic replacement, opening the
 * program's own files, whole reads and locks. Forked children play the writer that dies half-way,
 * the writer that runs during a read and the other holder of a lock. Many of the tests hold one
 * rule from different sides: a link, a FIFO or another account's file found at a name to be
 * written is replaced or refused, and the file behind it keeps its bytes.
 */
#include "platform/file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/atomic_write.h"
#include "platform/file_lock.h"
#include "testsupport/other_user.h"
#include "testsupport/temp_folder.h"

namespace platform {
namespace {

using testsupport::TempFolder;

// Runs `body` in a forked child and answers its exit code.
template <typename F>
int in_child(F body) {
  const pid_t pid = ::fork();
  // _exit leaves at once, so destructors and exit handlers copied from the test process do not run
  // a second time in the child.
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  // A child ended by a signal gives -1, which no exit code can equal, since those run from 0 to
  // 255.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(TempNames, FollowTheTwoRules) {
  EXPECT_EQ(temp_path_replacing_extension("/c/current"), "/c/current.tmp");
  EXPECT_EQ(temp_path_replacing_extension("/c/manifests/7.json"), "/c/manifests/7.tmp");
  // Only the last extension is replaced, so 7.json and its signature 7.json.sig get different
  // temporary names, 7.tmp and 7.json.tmp. A name without an extension just gains .tmp.
  EXPECT_EQ(temp_path_replacing_extension("/c/manifests/7.json.sig"), "/c/manifests/7.json.tmp");
  EXPECT_EQ(temp_path_replacing_extension("/s/pre-alpha/accepted"), "/s/pre-alpha/accepted.tmp");
  EXPECT_EQ(temp_path_appending("/d/launcher.json"), "/d/launcher.json.tmp");
}

TEST(AtomicWrite, ReplacesTheTargetAndLeavesNoTemporaryFile) {
  TempFolder dir;
  const auto target = dir / "launcher.json";
  const auto temp = temp_path_appending(target);
  testsupport::write_file(target, "old");
  ASSERT_TRUE(write_atomic(target, temp, "new content"));
  EXPECT_EQ(testsupport::read_file(target), "new content");
  // The rename moves the temporary file onto the target, so its old name must be gone afterwards.
  EXPECT_FALSE(std::filesystem::exists(temp));
}

TEST(AtomicWrite, CrashBeforeTheRenameLeavesTheOldContent) {
  TempFolder dir;
  const auto target = dir / "current";
  const auto temp = temp_path_replacing_extension(target);
  testsupport::write_file(target, "12\n");
  // The process dies half-way through writing the temporary file, and in
  // another run after flushing it but before the rename.
  EXPECT_EQ(in_child([&] {
              // Leaves a one-byte temporary file behind, as a write cut short would; the target's
              // name has not been touched yet.
              const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
              (void)!::write(fd, "1", 1);
              return 0;
            }),
            0);
  EXPECT_EQ(testsupport::read_file(target), "12\n");
  // write_temp_file does the whole write but not the rename, so the new content is complete under
  // the temporary name while readers still get "12\n".
  EXPECT_EQ(in_child([&] { return write_temp_file(temp, "13\n") ? 0 : 1; }), 0);
  EXPECT_EQ(testsupport::read_file(target), "12\n");
  // The next write overwrites the leftover.
  ASSERT_TRUE(write_atomic(target, temp, "14\n"));
  EXPECT_EQ(testsupport::read_file(target), "14\n");
}

TEST(AtomicWrite, ReadersSeeOldOrNewContentNeverAMixture) {
  TempFolder dir;
  const auto target = dir / "news.json";
  const auto temp = temp_path_replacing_extension(target);
  // Each content is one letter throughout, so a short read or a blend of the two equals neither
  // string.
  const std::string a(65536, 'a');
  const std::string b(65536, 'b');
  // The target must exist before the fork, because the first read may come before the child's
  // first write.
  ASSERT_TRUE(write_atomic(target, temp, a));
  const pid_t writer = ::fork();
  if (writer == 0) {
    // The child has no way out of this loop; the SIGKILL below ends it. It starts with b, since
    // the target already holds a.
    for (int i = 0;; ++i) (void)write_atomic(target, temp, i % 2 ? a : b);
  }
  for (int i = 0; i < 200; ++i) {
    const std::string seen = testsupport::read_file(target);
    ASSERT_TRUE(seen == a || seen == b) << "read " << seen.size() << " bytes";
  }
  // Killed at an arbitrary point of a write.
  ::kill(writer, SIGKILL);
  ::waitpid(writer, nullptr, 0);
  const std::string last = testsupport::read_file(target);
  EXPECT_TRUE(last == a || last == b);
}

TEST(AtomicWrite, PlantedLinkAtTheTemporaryNameIsNotWrittenThrough) {
  TempFolder dir;
  const auto outside = dir / "outside.txt";
  testsupport::write_file(outside, "precious");
  const auto target = dir / "launcher.json";
  const auto temp = temp_path_appending(target);
  std::filesystem::create_symlink(outside, temp);
  // The link is at the very name the write uses first. Opening it plainly would follow it and
  // overwrite the outside file.
  ASSERT_TRUE(write_atomic(target, temp, "{}"));
  EXPECT_EQ(testsupport::read_file(outside), "precious");
  EXPECT_EQ(testsupport::read_file(target), "{}");
  // A hard link to the outside file is no way through either.
  std::filesystem::create_hard_link(outside, temp);
  // Both names now lead to the same data, so truncating the temporary name in place would empty
  // the outside file, and refusing links at open would not help. The name has to be given a new
  // file.
  ASSERT_TRUE(write_atomic(target, temp, "{ }"));
  EXPECT_EQ(testsupport::read_file(outside), "precious");
}

TEST(AtomicWrite, ErrorsNameTheTemporaryFile) {
  TempFolder dir;
  // With the folder missing, creating the temporary file is the first step to fail, so the message
  // carries its path and not the target's.
  const auto missing = dir / "no-such-folder" / "current";
  const auto temp = temp_path_replacing_extension(missing);
  auto r = write_atomic(missing, temp, "1\n");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().text(),
            "writing " + temp.string() + ": No such file or directory (os error 2)");
  // A folder where the target should be: the rename fails, the temp stays.
  const auto target = dir / "previous";
  std::filesystem::create_directories(target / "x");
  const auto temp2 = temp_path_replacing_extension(target);
  auto r2 = write_atomic(target, temp2, "1\n");
  ASSERT_FALSE(r2);
  EXPECT_EQ(r2.error().context, "renaming " + temp2.string() + " into place");
  // The content was written in full before the rename was tried, so a failed rename leaves it
  // readable here.
  EXPECT_EQ(testsupport::read_file(temp2), "1\n");
}

TEST(OpenFile, OwnFilesRefuseLinksAndOddFiles) {
  TempFolder dir;
  const auto outside = dir / "outside";
  testsupport::write_file(outside, "keep");
  const auto link = dir / "x.part";
  std::filesystem::create_symlink(outside, link);
  auto r = open_file(link, own_file_for_writing());
  ASSERT_FALSE(r);
  // ELOOP is what an open that does not follow links reports when the last part of the path is
  // one.
  EXPECT_EQ(r.error().code, ELOOP);
  EXPECT_EQ(r.error().context, "opening " + link.string());
  EXPECT_EQ(testsupport::read_file(outside), "keep");
  // Opening to update must refuse the link as well, although it would not truncate the file behind
  // it.
  EXPECT_FALSE(open_file(link, own_file_for_updating()));

  const auto fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(open_file(fifo, own_file_for_updating()));  // neither blocks nor opens
  EXPECT_FALSE(open_file(dir.path(), own_file_for_updating()));

  // A plain file is truncated only after it is known to be one.
  const auto plain = dir / "plain";
  testsupport::write_file(plain, "123456");
  auto f = open_file(plain, own_file_for_writing());
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->write_all("ab"));
  ASSERT_TRUE(f->close());
  // Had the old content not been cut off, the file would read "ab3456".
  EXPECT_EQ(testsupport::read_file(plain), "ab");
}

// Every kind of planted file is met twice, by open_own_file and by create_own_file. Both have to
// succeed with a new regular file at the name, while the planter's file keeps its text.
TEST(OwnFile, WhatWasPlantedAtTheNameIsReplacedNeverWrittenThrough) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    bool as_other;  // planted by another account
    // Plants something at the first path; the second is the planter's own file, which must
    // survive.
    void (*plant)(const fs::path& at, const fs::path& theirs);
  };
  const Case cases[] = {
      {"link", false,
       [](const fs::path& at, const fs::path& theirs) { fs::create_symlink(theirs, at); }},
      {"dangling link", false,
       [](const fs::path& at, const fs::path& theirs) {
         // The link's target does not exist, so an open that creates files and follows links would
         // make one there.
         fs::create_symlink(theirs.string() + "-gone", at);
       }},
      {"FIFO", false, [](const fs::path& at, const fs::path&) { ::mkfifo(at.c_str(), 0666); }},
      {"hard link", false,
       [](const fs::path& at, const fs::path& theirs) { fs::create_hard_link(theirs, at); }},
      {"another account's hard link", true,
       [](const fs::path& at, const fs::path& theirs) { fs::create_hard_link(theirs, at); }},
      {"another account's file", true,
       [](const fs::path& at, const fs::path&) { testsupport::write_file(at, "their bytes"); }},
  };
  for (const Case& c : cases) {
    for (const bool keep : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (keep ? ", opened to update" : ", created anew"));
      // A fresh folder for each round keeps the file made by one round from standing at the name
      // in the next.
      TempFolder dir;
      // A folder open to every account, as a shared install folder is.
      fs::permissions(dir.path(), fs::perms::all);
      const fs::path at = dir / "x.part";
      const fs::path theirs = dir / "theirs";
      const auto plant = [&] {
        // Written before the planting, since a hard link needs an existing file. With as_other
        // set, this file belongs to the other account too.
        testsupport::write_file(theirs, "their notes");
        c.plant(at, theirs);
        return std::string();
      };
      ASSERT_EQ(c.as_other ? testsupport::as_other_user(plant) : plant(), "");

      auto file = keep ? open_own_file(at) : create_own_file(at);
      ASSERT_TRUE(file) << file.error().text();
      ASSERT_TRUE(file->write_all("mine"));
      ASSERT_TRUE(file->close());
      EXPECT_EQ(testsupport::read_file(at), "mine");
      EXPECT_EQ(testsupport::read_file(theirs), "their notes");
      // symlink_status looks at the name itself; a plain status would follow a surviving link and
      // call it a regular file.
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(at)));
    }
  }
}

TEST(OwnFile, AFileOfOurOwnIsKeptAndAFolderIsRefused) {
  TempFolder dir;
  testsupport::write_file(dir / "a.part", "0123");
  auto kept = open_own_file(dir / "a.part");
  ASSERT_TRUE(kept);
  // A regular file of our own is kept with its 4 bytes by open_own_file, while create_own_file
  // below starts it again at 0.
  EXPECT_EQ(kept->size().value(), 4u);
  auto fresh = create_own_file(dir / "a.part");
  ASSERT_TRUE(fresh);
  EXPECT_EQ(fresh->size().value(), 0u);

  std::filesystem::create_directories(dir / "folder" / "inside");
  // Unlike a link or a FIFO, a folder is never cleared out of the way, as that could take its
  // contents with it; both calls fail and the inner folder is still there.
  EXPECT_EQ(open_own_file(dir / "folder").error().code, EISDIR);
  EXPECT_EQ(create_own_file(dir / "folder").error().code, EISDIR);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "folder" / "inside"));
}

TEST(OpenFile, SeekTruncateAndSize) {
  TempFolder dir;
  // The file does not exist yet, so this also shows that opening to update creates it.
  auto f = open_file(dir / "a.part", own_file_for_updating());
  ASSERT_TRUE(f);
  ASSERT_TRUE(f->write_all("0123456789"));
  ASSERT_TRUE(f->truncate(4));
  EXPECT_EQ(f->size().value(), 4u);
  ASSERT_TRUE(f->seek(1));
  // Ten bytes cut to four leave "0123", and reading from offset 1 gives "123".
  EXPECT_EQ(f->read_to_end().value(), "123");
}

TEST(ReadFile, WholeContentLimitsAndErrors) {
  TempFolder dir;
  // The length is passed so that the NUL byte and the b after it become part of the string.
  testsupport::write_file(dir / "f", std::string("a\0b", 3));
  EXPECT_EQ(read_file(dir / "f").value(), std::string("a\0b", 3));
  // Three bytes against a limit of two is an error, not a shortened result.
  EXPECT_EQ(read_file_limited(dir / "f", 2).error().code, EFBIG);
  auto missing = read_file(dir / "none");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is_not_found());
  EXPECT_EQ(missing.error().context, "reading " + (dir / "none").string());
  EXPECT_EQ(read_file(dir.path()).error().code, EISDIR);
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_file(dir / "fifo").error().code, EINVAL);  // and does not hang
  // This device never reaches an end, so it has to be refused before reading to the end is tried.
  EXPECT_EQ(read_file("/dev/zero").error().code, EINVAL);
  // Files under /proc report a size of 0 though they have content, so a read that trusted the size
  // would come back empty.
  EXPECT_FALSE(read_file("/proc/self/mountinfo").value().empty());
  std::filesystem::create_symlink(dir / "gone", dir / "dangling");
  // Reading does follow links: the error is that of the missing target, not the ELOOP of a refused
  // link.
  EXPECT_TRUE(read_file(dir / "dangling").error().is_not_found());
}

TEST(FileLock, FailsAtOnceWhileAnotherProcessHoldsIt) {
  TempFolder dir;
  const auto path = dir / "lock";
  auto held = lock_file(path, LockWait::FailAtOnce);
  ASSERT_TRUE(held);
  // The child opens the path anew, so it competes with the lock its parent holds.
  EXPECT_EQ(in_child([&] {
              auto r = lock_file(path, LockWait::FailAtOnce);
              return !r && r.error().is_would_block() ? 0 : 1;
            }),
            0);
  // Within the process, a second open is refused too.
  auto second = lock_file(path, LockWait::FailAtOnce);
  // POSIX record locks belong to the process and would be granted again here; the refusal shows
  // that this lock belongs to the single open.
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is_would_block());
  EXPECT_EQ(second.error().context, "locking " + path.string());
  held->release();
  EXPECT_TRUE(lock_file(path, LockWait::FailAtOnce));
  // The lock file stays after the release and holds no data; its presence alone says nothing about
  // whether it is locked.
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
}

TEST(FileLock, WaitingTakesTheLockOnceItIsReleased) {
  TempFolder dir;
  const auto path = dir / "lock";
  // The child reports over ready that it has tried the lock, and the parent tells it over go that
  // it may end.
  int ready[2];
  int go[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(go), 0);
  // The other process takes the lock first and ends a moment after the
  // parent has seen it held; the parent holds nothing when it forks, so no
  // locked descriptor is shared.
  const pid_t pid = ::fork();
  if (pid == 0) {
    auto held = lock_file(path, LockWait::FailAtOnce);
    (void)!::write(ready[1], held ? "y" : "n", 1);
    char c = 0;
    (void)!::read(go[0], &c, 1);
    ::usleep(50 * 1000);
    ::_exit(0);
  }
  char c = 0;
  // Blocks until the child has answered, so the attempts below cannot come before its lock.
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  auto refused = lock_file(path, LockWait::FailAtOnce);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().is_would_block());
  ASSERT_EQ(::write(go[1], "g", 1), 1);
  // The child sleeps 50 ms after the go byte, which gives this call time to start waiting. The
  // lock is freed when the child's exit closes its descriptors.
  auto waited = lock_file(path, LockWait::Wait);
  EXPECT_TRUE(waited);
  ::waitpid(pid, nullptr, 0);
  for (int fd : {ready[0], ready[1], go[0], go[1]}) ::close(fd);
}

TEST(FileLock, ALinkAtTheLockPathIsReplacedNotFollowed) {
  TempFolder dir;
  testsupport::write_file(dir / "elsewhere", "data");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "lock");
  auto r = lock_file(dir / "lock", LockWait::FailAtOnce);
  ASSERT_TRUE(r) << r.error().text();
  // The lock is taken on a new file at the path, so the file the link led to is neither locked nor
  // changed.
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "lock"));
  EXPECT_EQ(testsupport::read_file(dir / "elsewhere"), "data");
  // The replacement is the lock another holder meets.
  auto second = lock_file(dir / "lock", LockWait::FailAtOnce);
  ASSERT_FALSE(second);
  EXPECT_TRUE(second.error().is_would_block());
}

}  // namespace
}  // namespace platform
