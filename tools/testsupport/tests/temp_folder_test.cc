/*
 * Checks the temporary folder's whole life, from a unique name under the chosen parent to removal
 * with its contents, and the plain file helpers beside it. The removal tests copy the path out of
 * an inner scope, so they can look for the folder after its destructor has run.
 */
#include "testsupport/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace testsupport {
namespace {

namespace fs = std::filesystem;

TEST(TempFolder, IsAFreshEmptyFolderNamedByItsPrefix) {
  const TempFolder a("qn-testsupport");
  const TempFolder b("qn-testsupport");
  EXPECT_TRUE(fs::is_directory(a.path()));
  EXPECT_TRUE(fs::is_empty(a.path()));
  EXPECT_NE(a.path(), b.path());
  EXPECT_EQ(a.path().parent_path(), fs::temp_directory_path());
  // Searching backwards from position 0 can only match at the very start, so 0 means the name
  // begins with the prefix.
  EXPECT_EQ(a.path().filename().string().rfind("qn-testsupport-", 0), 0u);
  EXPECT_EQ(a / "x", a.path() / "x");
}

TEST(TempFolder, GoesWithEverythingInIt) {
  fs::path kept;
  {
    const TempFolder folder;
    kept = folder.path();
    write_file(folder / "a" / "b" / "file", "x");
    // A link out of the folder: cleanup must remove the link itself and not walk into its target.
    fs::create_directory_symlink("/", folder / "link");
  }
  EXPECT_FALSE(fs::exists(kept));
  EXPECT_TRUE(fs::exists("/"));
}

TEST(TempFolder, GoesEvenWhenATestLockedFoldersInIt) {
  // Root could remove the tree without its permissions being restored, so a pass would prove
  // nothing.
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  fs::path kept;
  {
    const TempFolder folder;
    kept = folder.path();
    write_file(folder / "outer" / "inner" / "file", "x");
    // The inner folder is locked first, since it cannot be reached once the outer one is.
    fs::permissions(folder / "outer" / "inner", fs::perms::none);
    fs::permissions(folder / "outer", fs::perms::none);
  }
  EXPECT_FALSE(fs::exists(kept));
}

TEST(TempFolder, CanLiveInAChosenParent) {
  const TempFolder parent;
  const TempFolder child("inner", parent.path());
  EXPECT_EQ(child.path().parent_path(), parent.path());
}

TEST(Files, WriteAndReadBack) {
  const TempFolder folder;
  // The explicit length keeps the bytes after the embedded null, where a plain C string would end.
  const std::string bytes("a\0b\xFF", 4);
  write_file(folder / "sub" / "f", bytes);
  EXPECT_EQ(read_file(folder / "sub" / "f"), bytes);
  write_file(folder / "sub" / "f", "shorter");
  EXPECT_EQ(read_file(folder / "sub" / "f"), "shorter");
  EXPECT_EQ(read_file(folder / "missing"), "");
}

TEST(Files, FilesOfUnknownSizeComeWhole) {
  // Files in /proc report a size of 0, so a reader that trusted the size would return nothing.
  const std::string status = read_file("/proc/self/status");
  EXPECT_NE(status.find("Name:"), std::string::npos);
  EXPECT_NE(status.find("VmHWM:"), std::string::npos);
}

}  // namespace
}  // namespace testsupport
