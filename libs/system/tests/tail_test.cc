#include "system/tail.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "testsupport/temp_folder.h"

namespace qn::system {
namespace {

using testsupport::TempFolder;
using testsupport::write_file;

constexpr std::uint64_t kFourMiB = std::uint64_t{4} * 1024 * 1024;

TEST(ReadTail, ASmallFileComesBackWhole) {
  TempFolder temp;
  const std::string text = std::string(98, 'a') + "\r\n";
  write_file(temp / "log", text);
  EXPECT_EQ(read_tail(temp / "log", kFourMiB), text);
}

TEST(ReadTail, ACutFileStartsAtItsFirstWholeLine) {
  TempFolder temp;
  write_file(temp / "log", "first line\nsecond\r\nthird\n");
  // 25 bytes. The last 16 start with "e\n": the rest of the first line goes.
  EXPECT_EQ(read_tail(temp / "log", 16), "second\r\nthird\n");
  // The last 15 start with the line feed itself.
  EXPECT_EQ(read_tail(temp / "log", 15), "second\r\nthird\n");
  // The last 14 start at a line, which counts as cut all the same.
  EXPECT_EQ(read_tail(temp / "log", 14), "third\n");
  EXPECT_EQ(read_tail(temp / "log", 6), "");
}

TEST(ReadTail, ATailWithoutALineFeedIsEmpty) {
  TempFolder temp;
  write_file(temp / "log", "x\n" + std::string(5000, 'y'));
  EXPECT_EQ(read_tail(temp / "log", 4096), "");
}

TEST(ReadTail, InvalidBytesBecomeReplacementCharacters) {
  TempFolder temp;
  write_file(temp / "log",
             "a\xFF"
             "b\n");
  EXPECT_EQ(read_tail(temp / "log", 100),
            "a\xEF\xBF\xBD"
            "b\n");
}

TEST(ReadTail, WhatCannotBeReadIsEmpty) {
  TempFolder temp;
  EXPECT_EQ(read_tail(temp / "missing", kFourMiB), "");
  EXPECT_EQ(read_tail(temp.path(), kFourMiB), "");
  ASSERT_EQ(::mkfifo((temp / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(read_tail(temp / "fifo", kFourMiB), "") << "a FIFO must not block the reader";
}

TEST(ReadTail, OnlyTheTailOfALargeFileIsRead) {
  TempFolder temp;
  // A sparse file of a terabyte: reading it whole would take hours.
  {
    FILE* f = std::fopen((temp / "big").c_str(), "w");
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(::ftruncate(::fileno(f), 1ll << 40), 0);
    ASSERT_EQ(std::fseek(f, 0, SEEK_END), 0);
    std::fputs("\nlast line\n", f);
    std::fclose(f);
  }
  EXPECT_EQ(read_tail(temp / "big", 64), "last line\n");
}

}  // namespace
}  // namespace qn::system
