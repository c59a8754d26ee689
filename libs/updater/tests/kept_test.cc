/*
 * Exercises downloading a release, keeping it on disk and picking it up again in a later run,
 * against a test publisher. A release is published, check_feed turns it into a FoundRelease,
 * download_update fetches and verifies the installer into the updates folder beside a copy of the
 * signed feed, and resume_kept_update reads that folder back. The Publisher holds the config, the
 * signing key, the server and the folders, so a test spoils one of them between two steps and then
 * looks at the result, the files left behind and the requests the server saw. The order publish,
 * check, download matters, because each step works on what the one before it left.
 */
#include "updater/kept.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include "feed_fixture.h"
#include "updater/feed.h"
#include "updater/files.h"

namespace updater {
namespace {

namespace fs = std::filesystem;
using testing::names_in;
using testing::Publisher;
using testsupport::read_file;
using testsupport::write_file;

constexpr const char* kIssued = "2026-10-02T08:00:00Z";

class Download : public ::testing::Test {
 protected:
  // Uses EXPECT rather than ASSERT because an ASSERT can only return from a void function. On
  // failure the test goes on with an empty FoundRelease, so later failures in the same test may
  // just follow from this one.
  FoundRelease found() {
    auto outcome = check_feed(pub.config());
    EXPECT_TRUE(outcome) << (outcome ? "" : outcome.error().message());
    if (!outcome || !outcome->found) return {};
    return *outcome->found;
  }
  // Clears the reports first, so that after a second call they describe that call alone.
  base::Result<KeptUpdate, UpdaterError> download(const FoundRelease& release) {
    reports.clear();
    return download_update(pub.config(), release, [this](std::uint64_t done, std::uint64_t total) {
      reports.emplace_back(done, total);
    });
  }
  fs::path installer_file(const std::string& version) const {
    return pub.updates() / installer_name(version);
  }
  // Downloads again: it asks for `range` and ends with the whole installer.
  void expect_resumed_from(const manifest::LauncherRelease& release, const FoundRelease& found,
                           const std::string& range) {
    // A failed ASSERT in this helper leaves the helper but not the test that called it, so the
    // lines after the call still run.
    auto resumed = download(found);
    ASSERT_TRUE(resumed) << resumed.error().message();
    const auto last = pub.server().last(Publisher::installer_path(release));
    ASSERT_TRUE(last);
    // The header is compared as text: with 120000 bytes already held it must be "bytes=120000-",
    // an open-ended range that starts at the first missing byte.
    EXPECT_EQ(last->header("Range"), range);
    EXPECT_EQ(read_file(resumed->installer_path), installer);
  }

  Publisher pub;
  std::vector<std::pair<std::uint64_t, std::uint64_t>> reports;
  // Long enough for the tests to cut it at byte 120000 and still have 180000 bytes left to resume.
  std::string installer = testing::installer_of(300000);
};

TEST_F(Download, KeepsTheVerifiedInstallerBesideTheFeedAndSweepsTheRest) {
  // These entries are what the sweep has to tell apart: the older installer and the stray part
  // file must go, while the choice file and the folder must stay.
  write_file(pub.updates() / "QuennithSetup-0.1.9.exe", "an older one");
  write_file(pub.updates() / "stray.part", "x");
  write_file(pub.updates() / "install-on-start", "");
  fs::create_directories(pub.updates() / "a folder");
  const auto release = pub.publish("0.2.0", kIssued, installer);
  const FoundRelease release_found = found();

  auto kept = download(release_found);
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(kept->release, release);
  EXPECT_EQ(kept->installer_path, installer_file("0.2.0"));
  EXPECT_EQ(read_file(kept->installer_path), installer);
  // The kept copy has to be the exact bytes of the feed, not a rewritten form of it, since the
  // signature stored beside it covers those bytes.
  EXPECT_EQ(read_file(pub.updates() / "latest.json"), release_found.feed_bytes);
  EXPECT_EQ(read_file(pub.updates() / "latest.json.sig"), release_found.signature);
  EXPECT_EQ(names_in(pub.updates()),
            (std::vector<std::string>{"QuennithSetup-0.2.0.exe", "a folder", "install-on-start",
                                      "latest.json", "latest.json.sig"}));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back().first, 300000u);
  EXPECT_EQ(reports.back().second, 300000u);

  // Kept and verified: never downloaded twice.
  const std::size_t fetched = pub.server().requests(Publisher::installer_path(release));
  // The first call left a verified installer under its final name, so this one has to succeed from
  // disk. Comparing the request count before and after proves that the server was not asked again.
  ASSERT_TRUE(download(release_found));
  EXPECT_EQ(pub.server().requests(Publisher::installer_path(release)), fetched);
}

TEST_F(Download, ACutDownloadKeepsItsPartFileAndTheNextRunResumesWithRange) {
  const auto release = pub.publish("0.2.0", kIssued, installer);
  const FoundRelease release_found = found();
  constexpr std::uint64_t kCut = 120000;
  // Counts the answers given. The handler holds its own share of the counter, so the count lives
  // as long as the handler does.
  auto answers = std::make_shared<int>(0);
  pub.server().handle(Publisher::installer_path(release), [&, answers](const testserver::Seen&) {
    // The first run: every attempt ends at the same byte.
    if ((*answers)++ < engine::kFetchAttempts) {
      // The counter has already been raised here, so 1 means the first answer: it sends 120000
      // bytes and then closes. The remaining attempts of this run get a 503 and add nothing, which
      // leaves the part file at exactly 120000 bytes.
      if (*answers == 1) return testserver::Script{.body = installer, .close_after = kCut};
      return testserver::Script{.status = 503};
    }
    // Reached once the first run has used up its attempts. Ranges are switched on so that the
    // second run can be given just the missing tail.
    return testserver::Script{.body = installer, .ranges = true};
  });

  auto cut = download(release_found);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().kind(), UpdaterError::Kind::Unreachable);
  // Compares the start of the message alone, because the text after the colon depends on how the
  // last attempt failed.
  EXPECT_EQ(cut.error().message().rfind("the download server did not answer: ", 0), 0u);
  const fs::path part = pub.updates() / "QuennithSetup-0.2.0.exe.part";
  EXPECT_EQ(fs::file_size(part), kCut);

  expect_resumed_from(release, release_found, "bytes=120000-");
  EXPECT_FALSE(fs::exists(part));
}

TEST_F(Download, AnInstallerThatDoesNotMatchIsRefusedAndRemoved) {
  struct Case {
    const char* name;
    std::string served;
    std::string error;
    // A size mismatch in the download keeps the part file for the next
    // cycle; a complete part file that fails verification is deleted.
    bool part_stays;
  };
  std::string altered = installer;
  // Flips a single bit and keeps the length at 300000, so the size check passes and the digest has
  // to catch the change.
  altered[1000] ^= 0x20;
  const Case cases[] = {
      {"one byte longer", installer + "x", "the installer does not match the signed feed (size)",
       true},
      {"one byte changed", altered, "the installer does not match the signed feed (sha256)", false},
  };
  for (const Case& c : cases) {
    // A new publisher for each case, so that the part file left by the first case cannot be
    // resumed by the second.
    Publisher fresh;
    fresh.config().downloader.clock = pub.config().downloader.clock;
    // The release is signed for the original installer while the server hands out c.served, so the
    // feed itself is valid and the mismatch shows up in the download.
    const auto release = testing::release_of(fresh.key(), "stable", "0.2.0", kIssued, installer);
    fresh.publish(release, c.served);
    auto outcome = check_feed(fresh.config());
    ASSERT_TRUE(outcome && outcome->found) << c.name;
    auto kept = download_update(fresh.config(), *outcome->found, {});
    ASSERT_FALSE(kept) << c.name;
    EXPECT_EQ(kept.error().message(), c.error) << c.name;
    EXPECT_EQ(fs::exists(fresh.updates() / "QuennithSetup-0.2.0.exe.part"), c.part_stays) << c.name;
    EXPECT_FALSE(fs::exists(fresh.updates() / "QuennithSetup-0.2.0.exe")) << c.name;
    // The feed copy must not be there after a refusal, or a later run would find a feed that
    // speaks for an installer that was never kept.
    EXPECT_FALSE(fs::exists(fresh.updates() / "latest.json")) << c.name;
  }
}

TEST_F(Download, ASizeMismatchKeepsThePartFileAndTheNextCycleResumesIt) {
  // The server's copy is one byte too long for a while: the bytes already
  // fetched stay, and once the server is put right the download resumes
  // from them.
  const auto release = pub.publish("0.2.0", kIssued, installer);
  const FoundRelease release_found = found();
  constexpr std::uint64_t kHeld = 120000;
  const fs::path part = pub.updates() / "QuennithSetup-0.2.0.exe.part";
  // Stands in for an earlier download that was cut: the first 120000 bytes are genuine, so they
  // are worth resuming from.
  write_file(part, installer.substr(0, kHeld));
  pub.server().handle(Publisher::installer_path(release), [&](const testserver::Seen&) {
    // The body is 300001 bytes long where the feed says 300000, so the attempt is refused for its
    // size even though the held bytes are good.
    return testserver::Script{.body = installer + "x", .ranges = true};
  });

  auto refused = download(release_found);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message(), "the installer does not match the signed feed (size)");
  ASSERT_TRUE(fs::exists(part));
  // Checks the content and not just that the file exists: nothing from the refused answer may have
  // been added to the 120000 bytes.
  EXPECT_EQ(read_file(part), installer.substr(0, kHeld));

  pub.server().handle(Publisher::installer_path(release), [&](const testserver::Seen&) {
    return testserver::Script{.body = installer, .ranges = true};
  });
  expect_resumed_from(release, release_found, "bytes=120000-");
}

// Every file below `folder` with its content, and every folder, by its path
// inside `folder`.
std::map<std::string, std::string> contents_of(const fs::path& folder) {
  // A map sorts by path, so two snapshots compare equal whatever order the file system lists the
  // entries in.
  std::map<std::string, std::string> seen;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    // Folders get a fixed text in place of content, so an empty folder that appears or vanishes
    // also changes the snapshot.
    seen[name] = entry.is_directory() ? "(folder)" : read_file(entry.path());
  }
  return seen;
}

// Puts a symbolic link to `target` at `at`, in place of whatever is there.
void plant_link(const fs::path& at, const fs::path& target) {
  // The name must be free before a link can be created there. remove_all does not follow links, so
  // planting over an earlier link removes that link and leaves its target alone.
  fs::remove_all(at);
  fs::create_symlink(target, at);
}

bool is_real_folder(const fs::path& path) {
  // symlink_status looks at the entry itself. Plain fs::is_directory(path) would follow a link to
  // a folder and answer true for it.
  return fs::is_directory(fs::symlink_status(path));
}

// Replaces an updater folder with a link to a folder of the player's before each group of calls.
// Every call must cope with the link, by ignoring it or by making a real folder in its place, and
// the player's folder must stay the same byte for byte.
TEST(PlantedLink, TheUpdatersFoldersAreMadeRealAndThePlayersFilesSurvive) {
  struct Case {
    const char* name;
    // Where the link is planted: the launcher folder or updates inside it.
    fs::path (*at)(const UpdaterConfig&);
  };
  const Case cases[] = {
      {"updates", [](const UpdaterConfig& c) { return updates_folder(c.launcher_dir); }},
      {"launcher", [](const UpdaterConfig& c) { return c.launcher_dir; }},
  };
  const std::string installer = testing::installer_of(300000);
  for (const Case& c : cases) {
    Publisher pub;
    const UpdaterConfig& config = pub.config();
    // A folder of the player's, shaped like the one the link stands for.
    const fs::path players = pub.data_dir() / "Documents";
    // Both levels get the same files because the two cases lead to different places: with updates
    // linked, its files resolve to players, and with the launcher folder linked, they resolve to
    // players/updates. The part file carries the real name, so a resume through the link would
    // pick it up.
    for (const fs::path& folder : {players, players / "updates"}) {
      fs::create_directories(folder);
      write_file(folder / "notes.txt", "the player's notes");
      write_file(folder / "photo.jpg", "\xff\xd8 the player's photo");
      write_file(folder / "QuennithSetup-0.2.0.exe.part", "not the installer");
    }
    const auto before = contents_of(players);
    // Needed for the updates case, where the link is created inside the launcher folder and its
    // parent has to exist.
    fs::create_directories(config.launcher_dir);
    const fs::path at = c.at(config);
    pub.publish("0.2.0", kIssued, installer);

    // Nothing is read as kept, cleared or chosen through the link.
    plant_link(at, players);
    auto resumed = resume_kept_update(config);
    ASSERT_TRUE(resumed) << c.name;
    EXPECT_FALSE(*resumed) << c.name;
    EXPECT_FALSE(install_on_start_chosen(config.launcher_dir)) << c.name;
    // Switching the choice off has to succeed even though a link is in the way, and without
    // removing anything behind it.
    EXPECT_TRUE(set_install_on_start(config.launcher_dir, false)) << c.name;
    clear_updates(config.launcher_dir);
    EXPECT_EQ(contents_of(players), before) << c.name;

    // The feed check, the download and its sweep.
    plant_link(at, players);
    auto outcome = check_feed(config);
    ASSERT_TRUE(outcome && outcome->found) << c.name;
    // With the launcher folder linked, the marker exists while the player's folder is unchanged,
    // so it was written to a real folder and not through the link.
    EXPECT_TRUE(fs::exists(accepted_marker(config.launcher_dir, "stable"))) << c.name;
    EXPECT_EQ(contents_of(players), before) << c.name;
    // In the launcher case this also deletes the marker check_feed just wrote, so the download has
    // to work without it.
    plant_link(at, players);
    auto kept = download_update(config, *outcome->found, {});
    ASSERT_TRUE(kept) << c.name << ": " << kept.error().message();
    EXPECT_TRUE(is_real_folder(config.launcher_dir)) << c.name;
    EXPECT_TRUE(is_real_folder(updates_folder(config.launcher_dir))) << c.name;
    EXPECT_EQ(read_file(kept->installer_path), installer) << c.name;
    EXPECT_EQ(contents_of(players), before) << c.name;

    // The choice.
    plant_link(at, players);
    ASSERT_TRUE(set_install_on_start(config.launcher_dir, true)) << c.name;
    EXPECT_TRUE(install_on_start_chosen(config.launcher_dir)) << c.name;
    EXPECT_EQ(contents_of(players), before) << c.name;
  }
}

TEST(PlantedLink, AnotherUsersFolderAtTheUpdatesNameIsMadeAnew) {
  if (::geteuid() != 0) GTEST_SKIP() << "a folder of another user can only be made as root";
  Publisher pub;
  const fs::path updates = updates_folder(pub.config().launcher_dir);
  fs::create_directories(updates);
  write_file(updates / "QuennithSetup-0.2.0.exe.part", "planted");
  // Ownership is set by number, so no such account has to exist. What matters is that it differs
  // from the effective user, which is 0 past the skip above.
  constexpr uid_t kNobody = 65534;
  ASSERT_EQ(::chown(updates.c_str(), kNobody, kNobody), 0);
  const std::string installer = testing::installer_of(1000);
  pub.publish("0.2.0", kIssued, installer);
  auto outcome = check_feed(pub.config());
  ASSERT_TRUE(outcome && outcome->found);
  auto kept = download_update(pub.config(), *outcome->found, {});
  ASSERT_TRUE(kept) << kept.error().message();
  struct stat st {};
  // lstat describes the entry at the name itself, so a link left there could not pass with the
  // owner of its target.
  ASSERT_EQ(::lstat(updates.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, ::geteuid());
  EXPECT_EQ(read_file(kept->installer_path), installer);
}

TEST_F(Download, AnAlteredInstallerAlreadyThereIsFetchedAgain) {
  const auto release = pub.publish("0.2.0", kIssued, installer);
  // The first 1000 bytes of the right installer under its final name: the name alone must not
  // count as proof that the update is already kept.
  write_file(installer_file("0.2.0"), installer.substr(0, 1000));
  auto kept = download(found());
  ASSERT_TRUE(kept) << kept.error().message();
  EXPECT_EQ(read_file(kept->installer_path), installer);
  EXPECT_EQ(pub.server().requests(Publisher::installer_path(release)), 1u);
}

// An update downloaded and kept by an earlier run.
struct Keeper {
  KeptUpdate keep(const std::string& version = "0.2.0") {
    pub.publish(version, kIssued, installer);
    auto outcome = check_feed(pub.config());
    EXPECT_TRUE(outcome && outcome->found);
    if (!outcome || !outcome->found) return {};
    auto kept = download_update(pub.config(), *outcome->found, {});
    EXPECT_TRUE(kept);
    return kept ? *kept : KeptUpdate{};
  }
  Publisher pub;
  std::string installer = testing::installer_of(300000);
};

class Resume : public ::testing::Test, public Keeper {
 protected:
  fs::path installer_file(const std::string& version) const {
    return pub.updates() / installer_name(version);
  }
};

TEST_F(Resume, BringsBackTheVerifiedUpdateOfAnEarlierRun) {
  const KeptUpdate kept = keep();
  auto resumed = resume_kept_update(pub.config());
  ASSERT_TRUE(resumed) << resumed.error().message();
  ASSERT_TRUE(*resumed);
  // Two steps: the first star opens the Result, the second the optional inside it. An empty
  // optional means that nothing was kept, which is not an error.
  EXPECT_EQ(**resumed, kept);
}

// A missing signature file differs from one that does not verify: here the answer is also "nothing
// kept", but the installer stays on disk.
TEST_F(Resume, NothingKeptWithoutTheFeedCopyAndNothingCleared) {
  keep();
  fs::remove(pub.updates() / "latest.json.sig");
  auto resumed = resume_kept_update(pub.config());
  ASSERT_TRUE(resumed);
  EXPECT_FALSE(*resumed);
  EXPECT_TRUE(fs::exists(installer_file("0.2.0")));
}

TEST_F(Resume, WhatCannotBeTrustedIsClearedWithTheChoice) {
  struct Case {
    const char* name;
    std::function<void(Publisher&)> spoil;
    std::optional<std::string> error;  // none: nothing kept, no error
  };
  const Case cases[] = {
      {"another launcher channel", [](Publisher& p) { p.config() = p.made(p.data_dir(), "test"); },
       std::nullopt},
      {"a feed copy that does not verify",
       [](Publisher& p) { write_file(p.updates() / "latest.json.sig", p.key().sign("other")); },
       std::nullopt},
      {"no installer", [](Publisher& p) { fs::remove(p.updates() / "QuennithSetup-0.2.0.exe"); },
       std::nullopt},
      {"an installer that is a link",
       [](Publisher& p) {
         const fs::path file = p.updates() / "QuennithSetup-0.2.0.exe";
         fs::rename(file, p.data_dir() / "moved.exe");
         // The link leads to the untouched, correct installer, so its content would verify. It is
         // refused for being a link.
         fs::create_symlink(p.data_dir() / "moved.exe", file);
       },
       std::nullopt},
      {"an installer with a byte appended",
       [](Publisher& p) {
         const fs::path file = p.updates() / "QuennithSetup-0.2.0.exe";
         // 300001 bytes against the 300000 in the feed. This is the one row that must give an
         // error and not just an empty result.
         write_file(file, read_file(file) + "x");
       },
       "the installer does not match the signed feed (size)"},
  };
  for (const Case& c : cases) {
    Keeper run;
    run.keep();
    ASSERT_TRUE(set_install_on_start(run.pub.config().launcher_dir, true));
    // The marker lies outside the updates folder, so it must outlive the clearing checked below.
    write_file(accepted_marker(run.pub.config().launcher_dir, "stable"), kIssued);
    c.spoil(run.pub);
    auto resumed = resume_kept_update(run.pub.config());
    if (c.error) {
      ASSERT_FALSE(resumed) << c.name;
      EXPECT_EQ(resumed.error().message(), *c.error) << c.name;
    } else {
      ASSERT_TRUE(resumed) << c.name;
      EXPECT_FALSE(*resumed) << c.name;
    }
    EXPECT_FALSE(fs::exists(run.pub.updates())) << c.name;
    EXPECT_TRUE(fs::exists(accepted_marker(run.pub.config().launcher_dir, "stable"))) << c.name;
  }
}

TEST_F(Resume, AnUpdateNoNewerThanThisLauncherIsForgotten) {
  // Kept by a launcher older than this one, which has been installed since.
  pub.publish("0.1.1", kIssued, installer);
  const auto release = testing::release_of(pub.key(), "stable", "0.1.1", kIssued, installer);
  const std::string feed = manifest::canonical_json(release);
  // The kept files are written by hand because keep() expects check_feed to offer the release, and
  // one no newer than the launcher is not offered. Feed, signature and installer all agree, which
  // leaves the version as the reason to forget the update.
  write_file(pub.updates() / "latest.json", feed);
  write_file(pub.updates() / "latest.json.sig", pub.key().sign(feed));
  write_file(installer_file("0.1.1"), installer);
  auto resumed = resume_kept_update(pub.config());
  ASSERT_TRUE(resumed);
  EXPECT_FALSE(*resumed);
  EXPECT_FALSE(fs::exists(pub.updates()));
}

}  // namespace
}  // namespace updater
