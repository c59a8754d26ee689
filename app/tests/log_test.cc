/*
 * Checks log_line on a real file system: the shape of a line, rotation by size, repair of a log
 * cut mid-line, failing or planted paths, and writes from several threads. The usual test seeds a
 * fresh temporary folder, calls log_line with a fixed clock and compares whole file contents, so a
 * stray or lost byte fails it. log_line gives no result, so the files left on disk are the only
 * evidence of what it did. Sizes are built from kLogRotateBytes, which keeps the boundary cases
 * right if the limit changes.
 */
#include "launcher/core/log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "manifest/time.h"
#include "platform/clock.h"
#include "platform/testsupport/fake_clock.h"
#include "testsupport/other_user.h"
#include "testsupport/temp_folder.h"

namespace launcher {
namespace {

using testsupport::read_file;
using testsupport::TempFolder;
using testsupport::write_file;

// 2026-03-04T05:06:07Z, with a fraction that the time text must drop.
platform::FakeClock fixed_clock() {
  using namespace std::chrono;
  // 999 ms is the fraction that tells dropping from rounding: a rounded time would read 05:06:08Z.
  return platform::FakeClock(sys_days(year(2026) / 3 / 4) + hours(5) + minutes(6) + seconds(7) +
                             milliseconds(999));
}

TEST(LogLine, WritesTimeBlankMessageAndLineFeed) {
  TempFolder temp;
  // Neither "deep" nor "data" exists yet, so the first line also has to create the whole chain of
  // folders down to "logs".
  const auto data_dir = temp.path() / "deep" / "data";
  auto clock = fixed_clock();
  log_line(data_dir, "launcher 0.1.1 started", clock);
  log_line(data_dir, "play pre-alpha: started", clock);
  EXPECT_EQ(read_file(data_dir / "logs" / "launcher.log"),
            "2026-03-04T05:06:07Z launcher 0.1.1 started\n"
            "2026-03-04T05:06:07Z play pre-alpha: started\n");
}

TEST(LogLine, MessageIsWrittenAsPassed) {
  TempFolder temp;
  auto clock = fixed_clock();
  // A line feed, quotes, a two-byte UTF-8 character and a backslash all go through unescaped, so
  // one message can span two lines of the log.
  log_line(temp.path(), "first\nsecond \"quoted\" \xc2\xb7 \\", clock);
  EXPECT_EQ(read_file(log_file(temp.path())),
            "2026-03-04T05:06:07Z first\nsecond \"quoted\" \xc2\xb7 \\\n");
}

TEST(LogLine, SystemClockStampsTheCurrentUtcTime) {
  TempFolder temp;
  // Taken before the call, so the stamp in the log can be equal or later, never earlier, while the
  // system clock isn't set back.
  const std::string before = manifest::format_time(std::chrono::system_clock::now());
  log_line(temp.path(), "x");
  const std::string line = read_file(log_file(temp.path()));
  // 20 characters of time, then a blank, "x" and the line feed make 23.
  ASSERT_EQ(line.size(), 23u) << line;
  EXPECT_EQ(line.substr(20), " x\n");
  // Comparing text works as comparing times because the format has a fixed width and runs from
  // year down to second.
  EXPECT_GE(line.substr(0, 20), before);
}

struct RotationCase {
  std::uint64_t size;
  bool rotates;
};

TEST(LogLine, RotatesOnlyAboveTheLimit) {
  // The size before the write decides: a log of exactly the limit still takes the line and so ends
  // up above it, and only the next call would rotate it.
  const RotationCase cases[] = {{kLogRotateBytes - 1, false},
                                {kLogRotateBytes, false},
                                {kLogRotateBytes + 1, true},
                                {3 * kLogRotateBytes, true}};
  for (const auto& c : cases) {
    TempFolder temp;
    auto clock = fixed_clock();
    std::filesystem::create_directories(log_folder(temp.path()));
    // Ends in a line feed and is exactly c.size bytes long, so no extra line feed is put in before
    // the new line.
    const std::string old_log = std::string(c.size - 1, 'o') + "\n";
    write_file(log_file(temp.path()), old_log);
    // Shows which way a case went: rotation replaces this older generation, and without rotation
    // it must survive.
    write_file(previous_log_file(temp.path()), "older generation\n");

    log_line(temp.path(), "next", clock);

    const std::string line = "2026-03-04T05:06:07Z next\n";
    if (c.rotates) {
      EXPECT_EQ(read_file(log_file(temp.path())), line) << c.size;
      EXPECT_EQ(read_file(previous_log_file(temp.path())), old_log) << c.size;
    } else {
      EXPECT_EQ(read_file(log_file(temp.path())), old_log + line) << c.size;
      EXPECT_EQ(read_file(previous_log_file(temp.path())), "older generation\n") << c.size;
    }
  }
}

// A launcher killed in the middle of a line leaves the log without its last
// line feed: the next line starts on a line of its own all the same.
TEST(LogLine, ALogCutMidLineGetsTheNextLineOnANewLine) {
  const std::string line = "2026-03-04T05:06:07Z launcher 0.1.1 started\n";
  const std::string cut = "2026-03-04T05:06:06Z launcher update: 0.2.0 fou";
  // Exactly kLogRotateBytes long without a final line feed: the largest cut log that is still
  // appended to.
  const std::string full_cut = cut + std::string(kLogRotateBytes - cut.size(), 'o');
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  // The last byte alone matters: a line feed is added unless the log is empty or already ends in
  // one.
  const Case cases[] = {
      {"cut mid-line", cut, cut + "\n" + line},
      {"whole lines", "2026-03-04T05:06:06Z a\n", "2026-03-04T05:06:06Z a\n" + line},
      {"empty", "", line},
      {"only a line feed", "\n", "\n" + line},
      {"cut at the rotation limit", full_cut, full_cut + "\n" + line},
  };
  for (const Case& c : cases) {
    TempFolder temp;
    auto clock = fixed_clock();
    std::filesystem::create_directories(log_folder(temp.path()));
    write_file(log_file(temp.path()), c.before);
    log_line(temp.path(), "launcher 0.1.1 started", clock);
    EXPECT_EQ(read_file(log_file(temp.path())), c.after) << c.name;
  }

  // Cut above the limit: the cut line moves away whole and the new log
  // starts with the line itself.
  TempFolder temp;
  auto clock = fixed_clock();
  std::filesystem::create_directories(log_folder(temp.path()));
  const std::string rotated = full_cut + "o";
  write_file(log_file(temp.path()), rotated);
  log_line(temp.path(), "launcher 0.1.1 started", clock);
  EXPECT_EQ(read_file(log_file(temp.path())), line);
  EXPECT_EQ(read_file(previous_log_file(temp.path())), rotated);
}

TEST(LogLine, AFailedRotationStillWritesTheLine) {
  TempFolder temp;
  auto clock = fixed_clock();
  // A folder that isn't empty stands where the previous log would go, so renaming the log over it
  // fails for any user. The call also creates "logs", which the write below needs.
  std::filesystem::create_directories(previous_log_file(temp.path()) / "blocker");
  const std::string old_log = std::string(kLogRotateBytes, 'o') + "\n";
  write_file(log_file(temp.path()), old_log);
  log_line(temp.path(), "next", clock);
  EXPECT_EQ(read_file(log_file(temp.path())), old_log + "2026-03-04T05:06:07Z next\n");
}

TEST(LogLine, AnUnwritableLogIsIgnored) {
  // Each case makes one step of writing a line fail on a real file system.
  struct Case {
    const char* name;
    void (*prepare)(const std::filesystem::path& data_dir);
  };
  const Case cases[] = {
      {"data folder is a file", [](const auto& d) { write_file(d, "not a folder"); }},
      {"launcher.log is a folder",
       [](const auto& d) { std::filesystem::create_directories(d / "logs" / "launcher.log"); }},
      {"launcher.log is a link to nowhere inside a missing folder",
       [](const auto& d) {
         std::filesystem::create_directories(d / "logs");
         // The link's target lies in a folder that doesn't exist, so even following the link could
         // not create a file.
         std::filesystem::create_symlink(d / "missing" / "file", d / "logs" / "launcher.log");
       }},
      // Opening a FIFO without a reader for writing would block every thread
      // that logs, forever, under the log's lock.
      {"launcher.log is a FIFO without a reader",
       [](const auto& d) {
         std::filesystem::create_directories(d / "logs");
         // A failed assertion here leaves only this lambda; the loop still goes on to log_line.
         ASSERT_EQ(::mkfifo((d / "logs" / "launcher.log").c_str(), 0600), 0);
       }},
  };
  for (const auto& c : cases) {
    TempFolder temp;
    const auto data_dir = temp.path() / "data";
    c.prepare(data_dir);
    log_line(data_dir, "lost");  // returns, throws nothing, reports nothing
    // is_regular_file follows links and is false for a missing path, so one check fits all four
    // cases.
    EXPECT_FALSE(std::filesystem::is_regular_file(log_file(data_dir))) << c.name;
  }
}

// What another account on a shared machine (or malware) can plant where the
// data folder is open to it: the log neither follows nor writes through it;
// a line goes into a log of the launcher's own, or nowhere.
TEST(LogLine, PlantedLinksAreNeitherFollowedNorWrittenThrough) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    // Run as the other user in the shared data folder `d`, next to that
    // user's own folder `theirs`.
    std::string (*plant)(const fs::path& d, const fs::path& theirs);
    // When false, only the other user's files are checked, not what the log path holds.
    bool logged;
  };
  const Case cases[] = {
      {"logs is a link to another folder",
       [](const fs::path& d, const fs::path& theirs) -> std::string {
         std::error_code error;
         fs::create_directory_symlink(theirs, d / "logs", error);
         return error ? "cannot plant: " + error.message() : "";
       },
       true},
      {"logs is a file",
       [](const fs::path& d, const fs::path&) -> std::string {
         write_file(d / "logs", "not a folder");
         return "";
       },
       true},
      {"launcher.log is a hard link to another file",
       [](const fs::path& d, const fs::path& theirs) -> std::string {
         std::error_code error;
         fs::create_directories(d / "logs", error);
         // Lets the launcher's account write in a folder the other user owns, so folder
         // permissions aren't what stops the line. Each call overwrites `error`; the text returned
         // tells only of the link.
         fs::permissions(d / "logs", fs::perms::all, error);
         fs::create_hard_link(theirs / "notes", d / "logs" / "launcher.log", error);
         return error ? "cannot plant: " + error.message() : "";
       },
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder temp;
    const fs::path data_dir = temp / "data";
    const fs::path theirs = temp / "theirs";
    // A machine where the data folder is open to every account.
    fs::permissions(temp.path(), fs::perms::owner_all | fs::perms::others_exec);
    fs::create_directories(data_dir);
    fs::permissions(data_dir, fs::perms::all);
    fs::create_directories(theirs);
    fs::permissions(theirs, fs::perms::all);
    // Written as the other user so that the file belongs to that account, as it would on a shared
    // machine.
    ASSERT_EQ(testsupport::as_other_user([&] {
                write_file(theirs / "notes", "their notes\n");
                return std::string();
              }),
              "");
    ASSERT_EQ(testsupport::as_other_user([&] { return c.plant(data_dir, theirs); }), "");

    auto clock = fixed_clock();
    log_line(data_dir, "mine", clock);

    EXPECT_EQ(read_file(theirs / "notes"), "their notes\n");
    // "notes" must stay the sole entry: a log created through the planted folder link would be a
    // second one.
    EXPECT_EQ(std::distance(fs::directory_iterator(theirs), fs::directory_iterator()), 1);
    EXPECT_FALSE(fs::is_symlink(log_folder(data_dir)));
    if (c.logged) {
      EXPECT_EQ(read_file(log_file(data_dir)), "2026-03-04T05:06:07Z mine\n");
    }
  }
}

TEST(LogLine, ConcurrentLinesStayWhole) {
  TempFolder temp;
  // At most 10, as the checks below rely on a one-digit thread number.
  constexpr int kThreads = 8;
  // 8 x 200 lines of 331 bytes come to 529,600 bytes. The log must not rotate on the way, since
  // only the current file is counted.
  constexpr int kLinesEach = 200;
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    // `t` is copied because the loop changes it; the references stay valid because every thread is
    // joined before the test ends.
    threads.emplace_back([&, t] {
      const std::string message = "thread " + std::to_string(t) + " " + std::string(300, 'x');
      for (int i = 0; i < kLinesEach; ++i) log_line(temp.path(), message);
    });
  }
  for (auto& thread : threads) thread.join();

  std::istringstream lines(read_file(log_file(temp.path())));
  std::string line;
  std::vector<int> per_thread(kThreads, 0);
  int count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // Time, blank, "thread N " and 300 times 'x': 330 characters. Two lines mixed together would
    // break this length or the pieces checked next.
    ASSERT_EQ(line.size(), 20u + 1 + 9 + 300) << line;
    ASSERT_EQ(line.substr(20, 8), " thread ");
    // The digit sits at 20 + 8 = 28, and the run of 'x' starts at 30, after one more blank.
    ++per_thread.at(line[28] - '0');
    EXPECT_EQ(line.substr(30), std::string(300, 'x'));
  }
  EXPECT_EQ(count, kThreads * kLinesEach);
  for (int n : per_thread) EXPECT_EQ(n, kLinesEach);
}

}  // namespace
}  // namespace launcher
