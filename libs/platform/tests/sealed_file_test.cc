/*
 * Checks that a memory file takes writes only until it is sealed, and that a runnable copy ends up
 * as such a sealed file with its owner's execute bit set. Both tests keep one order: create,
 * write, seal (the copy does this in finish()), then rewind and read back to show that the content
 * is what was written before the seal.
 */
#include "platform/sealed_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <filesystem>
#include <fstream>

namespace platform {
namespace {

TEST(SealedMemoryFile, TakesBytesUntilSealedAndNoneAfter) {
  auto file = create_sealable_memory_file("sealed-test");
  ASSERT_TRUE(file) << file.error().text();
  ASSERT_TRUE(file->write_all("checked bytes"));
  EXPECT_FALSE(is_sealed_against_changes(*file));
  ASSERT_TRUE(seal_against_changes(*file));
  EXPECT_TRUE(is_sealed_against_changes(*file));

  auto more = file->write_all("x");
  ASSERT_FALSE(more);
  EXPECT_EQ(more.error().code, EPERM);
  // The file holds 13 bytes, so 3 would shrink it and 100 would grow it; Linux has a separate seal
  // for each direction.
  EXPECT_FALSE(file->truncate(3));
  EXPECT_FALSE(file->truncate(100));

  ASSERT_TRUE(file->seek(0));
  auto back = file->read_to_end();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "checked bytes");
}

TEST(RunnableCopy, WhereTheSystemAllowsItTheCopyIsASealedExecutableMemoryFile) {
  // Under vm.memfd_noexec 2 the copy is a private file instead; the
  // updater's installer start runs with each setting in a pid namespace.
  if (std::ifstream setting("/proc/sys/vm/memfd_noexec"); setting) {
    int value = 0;
    // A failed read leaves 0 here, so the test then goes on.
    setting >> value;
    if (value == 2) GTEST_SKIP() << "executable memory files are forbidden here";
  }
  auto copy = RunnableCopy::create("runnable-test", std::filesystem::temp_directory_path());
  ASSERT_TRUE(copy) << copy.error().text();
  EXPECT_TRUE(copy->in_memory());
  ASSERT_TRUE(copy->write_all("checked bytes"));
  ASSERT_TRUE(copy->finish());
  EXPECT_TRUE(is_sealed_against_changes(copy->file()));
  auto info = copy->file().info();
  ASSERT_TRUE(info);
  EXPECT_NE(info->mode & 0100, 0u) << "executable by its owner";
  ASSERT_TRUE(copy->file().seek(0));
  EXPECT_EQ(*copy->file().read_to_end(), "checked bytes");
}

}  // namespace
}  // namespace platform
