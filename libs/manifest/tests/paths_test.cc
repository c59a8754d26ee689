/*
 * Pins which file paths a manifest may hold and which lists of paths clash. The first table gives
 * check_path one path at a time and expects an exact reason, with rows that break several rules to
 * fix their order. The next tests give check_paths whole lists, looking for names that differ only
 * in case and for a file that is also a folder, and then hold the hash-based PossibleClashes to
 * the same verdicts. The last test covers exe_entry, which compares paths with case kept.
 */
#include "manifest/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../src/path_clashes.h"

namespace manifest {
namespace {

// "" for a path that passes, else the reason.
std::string why(std::string_view path) {
  auto result = check_path(path);
  if (result) return "";
  // Checked here so that each refused row also proves the error kind and the path it carries,
  // while the table states just the reason.
  EXPECT_EQ(result.error().kind(), ManifestError::Kind::Path);
  EXPECT_EQ(result.error().path(), path);  // as written, never lower-cased
  return result.error().why();
}

struct Case {
  // A std::string and not a char pointer, because one row holds a zero byte in the middle and
  // gives its length, 8, explicitly.
  std::string path;
  const char* why;
};

TEST(CheckPath, Table) {
  // Rows that break two rules fix the order. 400 letters and a backslash make 401 characters and
  // are "too long", not "backslash". "CON " is refused for its trailing space before the device
  // rule is reached, while "CON .txt" is a device, since the space before the extension does not
  // hide the name. Device names must match whole, so "COM10" and "xcon" pass. A tilde counts as a
  // short name when a digit follows: "a~b" passes and "data~9.bin" does not.
  const std::vector<Case> cases = {
      // Plain names pass.
      {"game.exe", ""},
      {"Game/Binaries/Win64/Quennith.exe", ""},
      {".config", ""},
      {"a b/c d.txt", ""},
      {"a~b", ""},
      {"a~", ""},
      {"~", ""},
      {"COM10", ""},
      {"CONSOLE", ""},
      {"xcon", ""},
      {"lpt10.txt", ""},
      {"con_/x", ""},
      {"data-1_2+3(4)[5]{6}@!#$%&'=,;^`", ""},
      {std::string(400, 'a'), ""},
      {std::string(199, 'a') + "/" + std::string(200, 'b'), ""},
      // Length before anything else.
      {"", "empty"},
      {std::string(401, 'a'), "too long"},
      {std::string(400, 'a') + "\\", "too long"},
      // Backslashes, absolute and UNC paths.
      {"a\\b", "backslash"},
      {"\\\\server\\share\\x", "backslash"},
      {"C:\\Windows\\x", "backslash"},
      {"/etc/passwd", "absolute"},
      {"//server/share/x", "absolute"},
      {"/a/../CON", "absolute"},
      // Components.
      {"a//b", "empty component"},
      {"a/", "empty component"},
      {"./a", "dot component"},
      {"a/../b", "dot component"},
      {"..", "dot component"},
      {"a/.", "dot component"},
      {"...", "leading or trailing dot or space"},
      {"a./b", "leading or trailing dot or space"},
      {"a/b.", "leading or trailing dot or space"},
      {"a /b", "leading or trailing dot or space"},
      {" a", "leading or trailing dot or space"},
      {"CON ", "leading or trailing dot or space"},
      {"nul.", "leading or trailing dot or space"},
      // Streams, drive colons and other characters Windows keeps.
      {"a:b", "character not allowed"},
      {"file.txt:stream", "character not allowed"},
      {"C:/Windows/x", "character not allowed"},
      {"C:x", "character not allowed"},
      {"what?", "character not allowed"},
      {"a*b", "character not allowed"},
      {"a<b", "character not allowed"},
      {"a>b", "character not allowed"},
      {"a|b", "character not allowed"},
      {"say\"hi\"", "character not allowed"},
      {"tab\there", "character not allowed"},
      {std::string("nul\0byte", 8), "character not allowed"},
      {"del\x7F", "character not allowed"},
      {"caf\xC3\xA9", "character not allowed"},
      {"COM\xC2\xB9", "character not allowed"},
      {"x\xE2\x80\xAEtxt.exe", "character not allowed"},
      // 8.3 short names.
      {"PROGRA~1", "looks like an 8.3 short name"},
      {"Program Files/PROGRA~1/x", "looks like an 8.3 short name"},
      {"data~9.bin", "looks like an 8.3 short name"},
      {"GAME~10.EXE", "looks like an 8.3 short name"},
      // Devices, in any folder, with any extension, in any case.
      {"CON", "reserved device name"},
      {"Con", "reserved device name"},
      {"con.txt", "reserved device name"},
      {"con/a.txt", "reserved device name"},
      {"nul.txt", "reserved device name"},
      {"x/nul/y", "reserved device name"},
      {"aux.tar.gz", "reserved device name"},
      {"COM1", "reserved device name"},
      {"com9.log", "reserved device name"},
      {"LPT0.log", "reserved device name"},
      {"lpt9", "reserved device name"},
      {"CONIN$", "reserved device name"},
      {"conout$.txt", "reserved device name"},
      {"PRN", "reserved device name"},
      {"COM0", "reserved device name"},
      {"CON .txt", "reserved device name"},
      // The first bad component decides; rules run per component.
      {"a:b/CON", "character not allowed"},
      {"CON/a:b", "reserved device name"},
      {"PROGRA~1/con", "looks like an 8.3 short name"},
  };
  for (const Case& c : cases) {
    // The quotes make leading and trailing spaces visible in a failure.
    EXPECT_EQ(why(c.path), c.why) << '"' << c.path << '"';
  }
}

// Size and digest are the same filler for each entry, so the lists differ in their paths alone.
FileTable files(std::initializer_list<const char*> paths) {
  FileTable out;
  for (const char* path : paths) out.push_back({path, 1, std::string(64, 'a')});
  return out;
}

// Returns the full message, which includes the path, so the tests also pin which entry is blamed.
std::string clash(const FileTable& list) {
  auto result = check_paths(list);
  if (result) return "";
  return result.error().message();
}

TEST(CheckPaths, CaseOnlyCollisionsAndFileFolderClashes) {
  // The same file name in two folders is no clash: whole paths are compared.
  EXPECT_EQ(clash(files({"a.txt", "b/a.txt", "b/c/d", "B2"})), "");
  // Case is ignored in folder names too. The later entry is the one reported, spelled as it was
  // written.
  EXPECT_EQ(clash(files({"A/b.txt", "a/B.TXT"})),
            "invalid path \"a/B.TXT\": duplicate (ignoring case)");
  EXPECT_EQ(clash(files({"x", "game.exe", "GAME.EXE"})),
            "invalid path \"GAME.EXE\": duplicate (ignoring case)");
  // The file is blamed and not the entry inside the folder, whichever of them comes first in the
  // list.
  EXPECT_EQ(clash(files({"data", "Data/x.bin"})),
            "invalid path \"data\": both a file and a directory");
  EXPECT_EQ(clash(files({"Data/x.bin", "data"})),
            "invalid path \"data\": both a file and a directory");
  // The folder "a/b" appears only as an ancestor two levels above the file, so parents further up
  // than the direct one must count as directories.
  EXPECT_EQ(clash(files({"a/b/c/d.txt", "A/B"})),
            "invalid path \"A/B\": both a file and a directory");
  // A name that is only a prefix of a folder's name is no clash.
  EXPECT_EQ(clash(files({"data", "data2/x", "dat/a"})), "");
  // Every duplicate is found before any clash, wherever it stands.
  EXPECT_EQ(clash(files({"d", "d/x", "y", "Y"})), "invalid path \"Y\": duplicate (ignoring case)");
  // Among clashes the first file in list order is reported.
  EXPECT_EQ(clash(files({"q/r", "p/s", "p", "q"})),
            "invalid path \"p\": both a file and a directory");
}

TEST(CheckPaths, ManyFilesInFewFolders) {
  FileTable list;
  // Gives 50 folders with 400 files each. The counter makes every file name unique, so shared
  // parent folders are the one thing repeated, and that must not be taken for a clash.
  for (int i = 0; i < 20000; ++i) {
    list.push_back({"Content/Paks/dir" + std::to_string(i % 50) + "/f" + std::to_string(i), 1,
                    std::string(64, 'a')});
  }
  EXPECT_TRUE(check_paths(list));
  // Ignoring case, this file has the name of the folder that holds f7, f57 and so on. It comes
  // last, after 20000 accepted entries.
  list.push_back({"content/PAKS/Dir7", 1, std::string(64, 'a')});
  EXPECT_EQ(clash(list), "invalid path \"content/PAKS/Dir7\": both a file and a directory");
}

// The yes-or-no check of the proof in pieces, which keeps hashes of the
// lowered paths, flags every list the exact check refuses and no other.
TEST(CheckPaths, TheCheckByHashesFlagsWhatTheExactOneRefuses) {
  // Accepted and refused lists are mixed on purpose: a check that gave one answer for everything
  // would fail on some of them.
  std::vector<FileTable> lists = {
      files({"a.txt", "b/a.txt", "b/c/d", "B2"}),
      files({"A/b.txt", "a/B.TXT"}),
      files({"x", "game.exe", "GAME.EXE"}),
      files({"data", "Data/x.bin"}),
      files({"Data/x.bin", "data"}),
      files({"a/b/c/d.txt", "A/B"}),
      files({"data", "data2/x", "dat/a"}),
      files({"d", "d/x", "y", "Y"}),
      files({"q/r", "p/s", "p", "q"}),
      files({"a/b/c", "a/b/d", "A/B/C/e"}),
  };
  FileTable many;
  for (int i = 0; i < 20000; ++i) {
    many.push_back({"Content/Paks/dir" + std::to_string(i % 50) + "/f" + std::to_string(i), 1,
                    std::string(64, 'a')});
  }
  // push_back stores a copy, so this list stays without a clash when the next line adds one to
  // many.
  lists.push_back(many);
  many.push_back({"content/PAKS/Dir7", 1, std::string(64, 'a')});
  lists.push_back(many);
  for (const auto& list : lists) {
    // Created anew for each list, because it gathers the paths added to it, and asked after the
    // last path, since a clash may appear only there.
    detail::PossibleClashes possible;
    for (const FileView file : list) possible.add(file.path);
    // Equality tests both directions: a missed clash fails, and so does a false alarm.
    EXPECT_EQ(possible.any(), !check_paths(list))
        << list.front().path << " ... " << list.back().path;
  }
}

TEST(ExeEntry, MatchesBytesExactly) {
  Manifest m;
  m.files = files({"bin/Game.exe", "bin/game.exe2", "bin/Game.exe"});
  // Gives the second of the two equal paths another size, so that the comparison with m.files[0]
  // can tell which one was returned.
  m.files.set_size(2, 7);
  m.exe = "bin/Game.exe";
  ASSERT_TRUE(exe_entry(m));
  EXPECT_EQ(*exe_entry(m), m.files[0]);  // the first of two equal paths
  // Differs from the real entry in case alone, and is also the start of "bin/game.exe2", so
  // neither a case-blind nor a prefix match may succeed.
  m.exe = "bin/game.exe";
  EXPECT_FALSE(exe_entry(m));
  m.exe = "bin/Game.ex";
  EXPECT_FALSE(exe_entry(m));
}

}  // namespace
}  // namespace manifest
