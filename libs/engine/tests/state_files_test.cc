/*
 * Exercises the small files that record a channel's state: the current and previous pointers, the
 * atomic write beneath them, the listing of builds and the path layout. A write goes to a
 * temporary name first and is then renamed over the target, and hooks let a test stop or kill the
 * writer between those steps. The tests then read the folder to see which content survived. Absent
 * state comes back as an empty value, while state that cannot be read is an error.
 */
#include "engine/state_files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "engine/layout.h"
#include "testsupport/temp_folder.h"

namespace engine {
namespace {

using testsupport::read_file;
using testsupport::TempFolder;
using testsupport::write_file;

TEST(Pointers, TextRule) {
  struct Case {
    std::string text;
    // Empty means the text names no build, which is still a successful read.
    std::optional<std::uint64_t> build;
  };
  // One leading plus is accepted, a minus or a second plus is not. 18446744073709551615 is the
  // largest 64-bit value; one more gives no build instead of wrapping round to 0. The last case
  // trims multi-byte characters, so trimming bytes of ASCII white space would not be enough.
  const std::vector<Case> cases = {
      {"12\n", 12},
      {"12\r\n", 12},
      {"  12  ", 12},
      {"+12", 12},
      {"0", 0},
      {"18446744073709551615", UINT64_MAX},
      {"", std::nullopt},
      {"abc", std::nullopt},
      {"-1", std::nullopt},
      {"++1", std::nullopt},
      {"1 2", std::nullopt},
      {"18446744073709551616", std::nullopt},
      {"\xC2\xA0 7 \xE3\x80\x80", 7},  // Unicode white space trims too
  };
  TempFolder dir;
  for (const auto& c : cases) {
    write_file(dir / "current", c.text);
    auto read = read_pointer(dir.path(), Pointer::Current);
    ASSERT_TRUE(read) << c.text;
    EXPECT_EQ(*read, c.build) << c.text;
  }
}

TEST(Pointers, MissingIsNothingUnreadableIsAnError) {
  TempFolder dir;
  auto none = read_pointer(dir.path(), Pointer::Previous);
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);

  // Text that is valid but no number, such as "abc", reads as nothing. Bytes that are not UTF-8
  // are an error instead.
  write_file(dir / "current", "1\xFF\n");
  auto bad = read_pointer(dir.path(), Pointer::Current);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "reading current: stream did not contain valid UTF-8");

  std::filesystem::create_directory(dir / "previous");
  auto folder = read_pointer(dir.path(), Pointer::Previous);
  ASSERT_FALSE(folder);
  EXPECT_EQ(folder.error().message(), "reading previous: Is a directory (os error 21)");
}

TEST(Pointers, WritePreviousWritesAndRemoves) {
  TempFolder dir;
  // The number is written in decimal with a newline, the form read_pointer takes back.
  ASSERT_TRUE(write_previous(dir.path(), 41));
  EXPECT_EQ(read_file(dir / "previous"), "41\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "previous.tmp"));
  ASSERT_TRUE(write_previous(dir.path(), std::nullopt));
  EXPECT_FALSE(std::filesystem::exists(dir / "previous"));
  // Removing a pointer that is already gone succeeds, so the call can be repeated.
  EXPECT_TRUE(write_previous(dir.path(), std::nullopt));
}

// Records each stage it is told of and, while stop is set, fails there, which makes switch_current
// give up at that point. Clearing stop lets the same hook watch a run to its end.
struct StopHere final : StopAt {
  std::vector<Stage> seen;
  bool stop = true;
  base::Result<void, platform::OsError> stop_at(const Stage& stage) override {
    seen.push_back(stage);
    // EINTR supplies the "Interrupted system call (os error 4)" that the test expects after the
    // stage's name.
    if (stop) return base::fail(platform::OsError::from_code(EINTR));
    return {};
  }
};

TEST(Pointers, SwitchCurrentStopsBetweenWritingAndRenaming) {
  TempFolder dir;
  write_file(dir / "current", "7\n");
  StopHere hook;
  auto stopped = switch_current(dir.path(), 8, &hook);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message(),
            "stopped at PointerWritten: Interrupted system call (os error 4)");
  // A single stage is reported before the stop, and it comes after the new text is written but
  // before the rename. So current still says 7 while current.tmp holds 8.
  ASSERT_EQ(hook.seen.size(), 1u);
  EXPECT_EQ(hook.seen[0].kind, Stage::Kind::PointerWritten);
  EXPECT_EQ(read_file(dir / "current"), "7\n");
  EXPECT_EQ(read_file(dir / "current.tmp"), "8\n");

  hook.stop = false;
  // The leftover current.tmp does not hinder the second attempt, which renames its own file into
  // place.
  ASSERT_TRUE(switch_current(dir.path(), 8, &hook));
  EXPECT_EQ(read_file(dir / "current"), "8\n");
  EXPECT_FALSE(std::filesystem::exists(dir / "current.tmp"));
}

TEST(Pointers, SwitchFailureNamesSwitchingCurrent) {
  TempFolder dir;
  // A folder where the pointer goes cannot be replaced by a file.
  std::filesystem::create_directories(dir / "current" / "x");
  // No hook is passed here, so the failure comes from the file system itself.
  auto failed = switch_current(dir.path(), 3);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().context(), "switching current");
}

// file_placed carries a number that shows up in the text; the other kinds are printed by name
// alone.
TEST(Stages, TextIsTheNameWithTheCountOfPlacedFiles) {
  EXPECT_EQ(Stage{Stage::Kind::BuildDirMade}.text(), "BuildDirMade");
  EXPECT_EQ(Stage::file_placed(3).text(), "FilePlaced(3)");
  EXPECT_EQ(Stage{Stage::Kind::BeforeVerify}.text(), "BeforeVerify");
  EXPECT_EQ(Stage{Stage::Kind::Verified}.text(), "Verified");
  EXPECT_EQ(Stage{Stage::Kind::ManifestSaved}.text(), "ManifestSaved");
  EXPECT_EQ(Stage{Stage::Kind::PointerWritten}.text(), "PointerWritten");
  EXPECT_EQ(Stage{Stage::Kind::Switched}.text(), "Switched");
}

TEST(AtomicWrite, TemporaryNames) {
  struct Case {
    const char* target;
    const char* temp;
  };
  // The last extension is replaced by .tmp, or added where there is none. 5.json gives 5.tmp and
  // 5.json.sig gives 5.json.tmp, so a manifest and its signature do not share a temporary file.
  const std::vector<Case> cases = {{"current", "current.tmp"},
                                   {"previous", "previous.tmp"},
                                   {"5.json", "5.tmp"},
                                   {"5.json.sig", "5.json.tmp"},
                                   {"accepted", "accepted.tmp"}};
  TempFolder dir;
  for (const auto& c : cases) {
    EXPECT_EQ(temp_path_of(dir / c.target), dir / c.temp);
    bool seen_temp = false;
    // The look happens inside the step callback, because by the time write_atomic returns the
    // rename has taken the temporary name away.
    ASSERT_TRUE(write_atomic(dir / c.target, "x\n", [&](AtomicWriteStep step) {
      if (step == AtomicWriteStep::Flushed) seen_temp = std::filesystem::exists(dir / c.temp);
    }));
    EXPECT_TRUE(seen_temp) << c.target;
    EXPECT_FALSE(std::filesystem::exists(dir / c.temp)) << c.target;
    EXPECT_EQ(read_file(dir / c.target), "x\n");
  }
}

TEST(AtomicWrite, LeftoverTemporaryAndPlantedEntriesAreReplacedNeverWrittenThrough) {
  TempFolder dir;
  // If the leftover were written over without being emptied, its tail would follow the "5\n" in
  // the pointer.
  write_file(dir / "current.tmp", "garbage that is longer than the pointer");
  ASSERT_TRUE(write_atomic(dir / "current", "5\n"));
  EXPECT_EQ(read_file(dir / "current"), "5\n");

  // A link planted at the temporary name is never written through, nor
  // does it block the write.
  write_file(dir / "elsewhere", "precious");
  std::filesystem::create_symlink(dir / "elsewhere", dir / "current.tmp");
  ASSERT_TRUE(write_atomic(dir / "current", "6\n"));
  EXPECT_EQ(read_file(dir / "elsewhere"), "precious");
  EXPECT_EQ(read_file(dir / "current"), "6\n");
  // Renaming moves a link itself, not what it points to, so a link left at the temporary name
  // would have turned current into a link.
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "current"));

  // A FIFO there neither blocks nor stays.
  ASSERT_EQ(::mkfifo((dir / "current.tmp").c_str(), 0600), 0);
  // Opening a FIFO for writing normally waits for a reader, so a writer that opened the existing
  // entry would hang the test here.
  ASSERT_TRUE(write_atomic(dir / "current", "8\n"));
  EXPECT_EQ(read_file(dir / "current"), "8\n");

  // Nor is a file hard-linked to one elsewhere.
  std::filesystem::create_hard_link(dir / "elsewhere", dir / "current.tmp");
  // Both names share one file, so emptying or writing current.tmp in place would change elsewhere
  // too. The old name has to be removed and a new file made.
  ASSERT_TRUE(write_atomic(dir / "current", "7\n"));
  EXPECT_EQ(read_file(dir / "elsewhere"), "precious");
  EXPECT_EQ(read_file(dir / "current"), "7\n");
}

TEST(AtomicWrite, FailuresNameTheTemporaryFile) {
  TempFolder dir;
  // The parent folder is not created on demand. The temporary file is the first thing made, so its
  // path is the one in the message.
  auto no_folder = write_atomic(dir / "missing" / "current", "1\n");
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error().message(), "writing " + (dir / "missing" / "current.tmp").string() +
                                             ": No such file or directory (os error 2)");

  // Here the temporary file can be written, and it is the rename over a folder that fails. The
  // error therefore names a different step.
  std::filesystem::create_directories(dir / "5.json" / "inside");
  auto over_folder = write_atomic(dir / "5.json", "{}");
  ASSERT_FALSE(over_folder);
  EXPECT_EQ(over_folder.error().context(), "renaming " + (dir / "5.tmp").string() + " into place");
}

// The writer dies at each step; the target is then its old content or its
// new one, never missing and never part of either.
TEST(AtomicWrite, SurvivesACrashAtEveryStep) {
  // Old and new contents differ in both letter and length, so a cut-off or mixed file cannot pass
  // for either of them.
  const std::string old_manifest(300000, 'o');
  const std::string new_manifest(700001, 'n');
  struct Target {
    const char* name;
    std::string old_bytes;
    std::string new_bytes;
  };
  const std::vector<Target> targets = {{"current", "7\n", "8\n"},
                                       {"previous", "6\n", "7\n"},
                                       {"8.json", old_manifest, new_manifest},
                                       {"8.json.sig", "old signature\n", "new signature\n"}};
  // Listed in the order the writer reaches them. Renamed is the one step after which the new
  // content must be seen.
  const std::vector<AtomicWriteStep> steps = {
      AtomicWriteStep::TempCreated, AtomicWriteStep::HalfWritten, AtomicWriteStep::Written,
      AtomicWriteStep::Flushed, AtomicWriteStep::Renamed};
  for (const auto& t : targets) {
    for (const AtomicWriteStep crash_at : steps) {
      // A fresh folder for each pair of target and step keeps one crash's leftovers out of the
      // next case.
      TempFolder dir;
      const auto target = dir / t.name;
      ASSERT_TRUE(write_atomic(target, t.old_bytes));
      // The child plays the dying writer. It must leave through _exit, which skips destructors and
      // exit handlers; otherwise it could delete the folder the parent still has to inspect.
      const pid_t child = ::fork();
      ASSERT_GE(child, 0);
      if (child == 0) {
        (void)write_atomic(target, t.new_bytes, [&](AtomicWriteStep step) {
          // Status 0 says the child died at the wanted step. Status 1 says the write returned
          // without reaching it, and the parent's check of the status then fails the test.
          if (step == crash_at) ::_exit(0);
        });
        ::_exit(1);
      }
      int status = 0;
      ASSERT_EQ(::waitpid(child, &status, 0), child);
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
      const std::string seen = read_file(target);
      const std::string& want = crash_at == AtomicWriteStep::Renamed ? t.new_bytes : t.old_bytes;
      // Comparing to a bool and printing just the size keeps a failure from dumping 700001 bytes
      // into the log.
      EXPECT_TRUE(seen == want) << t.name << " after a crash at step " << static_cast<int>(crash_at)
                                << ": " << seen.size() << " bytes";
      // The next writer takes over whatever the crash left behind.
      ASSERT_TRUE(write_atomic(target, t.new_bytes));
      EXPECT_EQ(read_file(target), t.new_bytes);
    }
  }
}

TEST(ListBuilds, DecimalNamesAscending) {
  TempFolder dir;
  // The builds folder does not exist yet, and that counts as having no builds.
  auto empty = list_builds(dir.path());
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // The names follow the pointer's number rule: 007 lists as 7 and +5 as 5, while x and -1 are
  // left out. The empty name is skipped when making folders, as it would mean the builds folder
  // itself.
  for (const char* name : {"12", "3", "007", "x", "+5", "-1", ""}) {
    if (*name) std::filesystem::create_directories(dir / "builds" / name);
  }
  write_file(dir / "builds" / "9", "a plain file counts too");
  // A name that is not UTF-8 is passed over without failing the listing. The literal is split
  // because "\xFF1" would be read as one longer hex escape.
  write_file(dir / "builds" /
                 "\xFF"
                 "1",
             "");
  auto listed = list_builds(dir.path());
  ASSERT_TRUE(listed);
  // Sorted by value: as text, 12 would come before 3.
  EXPECT_EQ(*listed, (std::vector<std::uint64_t>{3, 5, 7, 9, 12}));
}

TEST(ListBuilds, UnlistableIsAnError) {
  TempFolder dir;
  write_file(dir / "builds", "not a folder");
  // A missing builds folder gives an empty list, but something there that is not a folder must not
  // be mistaken for having no builds.
  auto listed = list_builds(dir.path());
  ASSERT_FALSE(listed);
  EXPECT_EQ(listed.error().message(), "listing builds: Not a directory (os error 20)");
}

TEST(Layout, Paths) {
  // Everything of a channel lies below the install folder under the channel's name, so the other
  // paths are derived from this root.
  const std::filesystem::path root = channel_root("/games/client", "pre-alpha");
  EXPECT_EQ(root, "/games/client/pre-alpha");
  EXPECT_EQ(build_dir(root, 12), "/games/client/pre-alpha/builds/12");
  EXPECT_EQ(staging_dir(root), "/games/client/pre-alpha/staging");
  EXPECT_EQ(saved_manifest_path(root, 12), "/games/client/pre-alpha/manifests/12.json");
  // The signature's name is the manifest's full name with .sig added, so the two stay side by
  // side.
  EXPECT_EQ(saved_signature_path(root, 12), "/games/client/pre-alpha/manifests/12.json.sig");
}

}  // namespace
}  // namespace engine
