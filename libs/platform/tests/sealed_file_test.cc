#include "platform/sealed_file.h"

#include <gtest/gtest.h>

#include <array>
#include <cerrno>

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
  EXPECT_FALSE(file->truncate(3));
  EXPECT_FALSE(file->truncate(100));

  ASSERT_TRUE(file->seek(0));
  auto back = file->read_to_end();
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, "checked bytes");
}

}  // namespace
}  // namespace platform
