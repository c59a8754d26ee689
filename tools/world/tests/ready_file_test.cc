/*
 * Holds the ready file to a form that a shell and read_ready_text both understand: values are
 * quoted where needed, read back unchanged, and refused where a shell would take them differently.
 */
#include "world/ready_file.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/temp_folder.h"

namespace world {
namespace {

TEST(ReadyFile, AddressesStayBareOtherValuesAreQuoted) {
  EXPECT_EQ(shell_assignment("QN_DL_BASE", "http://127.0.0.1:4100/"),
            "QN_DL_BASE=http://127.0.0.1:4100/");
  EXPECT_EQ(shell_assignment("QN_WORLD_ROOT", "/tmp/a b"), "QN_WORLD_ROOT='/tmp/a b'");
  // A single quote cannot stand inside single quotes, so the text is closed, an escaped quote
  // added and the text opened again: 'it' then \' then 's'.
  EXPECT_EQ(shell_assignment("X", "it's"), R"(X='it'\''s')");
  EXPECT_EQ(shell_assignment("X", ""), "X=''");
}

TEST(ReadyFile, ReadsBackWhatItWrites) {
  const Assignments written = {{"QN_GATEWAY", "http://127.0.0.1:1/"},
                               {"A", "two words"},
                               {"B", "it's $HOME `x` \"q\""},
                               {"C", ""}};
  auto read = read_ready_text(ready_text(written));
  ASSERT_TRUE(read) << read.error();
  for (const auto& [name, value] : written) EXPECT_EQ(read->at(name), value) << name;
}

TEST(ReadyFile, RefusesWhatTheShellWouldReadOtherwise) {
  // In turn: an expansion, a second word, no equals sign, a quote left open, and a last line
  // without its line feed.
  for (const char* text :
       {"A=$HOME\n", "A=two words\n", "not an assignment\n", "A='open\n", "A=b"}) {
    EXPECT_FALSE(read_ready_text(text)) << text;
  }
}

TEST(ReadyFile, WrittenWholeWithNothingLeftBeside) {
  testsupport::TempFolder temp;
  const auto path = temp.path() / "ready";
  ASSERT_TRUE(write_ready_file(path, "A=1\n"));
  EXPECT_EQ(testsupport::read_file(path), "A=1\n");
  // The one entry is the ready file itself; a temporary file left behind would make two.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 1);
}

}  // namespace
}  // namespace world
