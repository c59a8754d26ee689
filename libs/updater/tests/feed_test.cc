/*
 * Runs check_feed against a loopback publisher and pins its answers: Found, Newest or Older for a
 * feed that passes, an error for one that does not. Two comparisons decide: the version against
 * the updater's own 0.1.1, and the time of issue against the marker, a file holding the latest
 * time accepted. The marker carries over from one check to the next, so the order of publishing,
 * writing the marker and checking matters within a test. Each test starts with a new Publisher and
 * hence without a marker.
 */
#include "updater/feed.h"

#include <gtest/gtest.h>

#include "feed_fixture.h"
#include "updater/files.h"

namespace updater {
namespace {

using testing::Publisher;
using testsupport::read_file;
using testsupport::write_file;

// The other times are chosen around this one: 07:59:59 on the same day is one second too early,
// and the next day is later.
constexpr const char* kIssued = "2026-10-02T08:00:00Z";

class CheckFeed : public ::testing::Test {
 protected:
  std::filesystem::path marker() const {
    return accepted_marker(pub.config().launcher_dir, "stable");
  }
  std::string error_of(const base::Result<FeedOutcome, UpdaterError>& outcome) const {
    return outcome ? std::string("no error") : outcome.error().message();
  }
  Publisher pub;
  std::string installer = testing::installer_of(1000);
};

TEST_F(CheckFeed, ANewerReleaseIsFoundWithItsInstallerInTheFeedsFolder) {
  const auto release = pub.publish("0.2.0", kIssued, installer);
  auto outcome = check_feed(pub.config());
  ASSERT_TRUE(outcome) << error_of(outcome);
  ASSERT_EQ(outcome->kind, FeedOutcome::Kind::Found);
  EXPECT_EQ(outcome->version, "0.2.0");
  ASSERT_TRUE(outcome->found);
  EXPECT_EQ(outcome->found->release, release);
  EXPECT_EQ(outcome->found->feed_bytes, manifest::canonical_json(release));
  EXPECT_EQ(outcome->found->installer_url.href(),
            pub.server().url("/launcher/stable/QuennithSetup-0.2.0.exe"));
  // The marker is written by the check itself, before anything is downloaded.
  EXPECT_EQ(read_file(marker()), kIssued);
}

TEST_F(CheckFeed, TheSameOrAnOlderVersionChangesNothingButTheMarker) {
  pub.publish("0.1.1", kIssued, installer);
  auto same = check_feed(pub.config());
  ASSERT_TRUE(same) << error_of(same);
  EXPECT_EQ(same->kind, FeedOutcome::Kind::Newest);
  EXPECT_EQ(read_file(marker()), kIssued);

  // The version falls while the time rises. With a time before the marker the feed would be
  // refused as stale instead of reported as older.
  pub.publish("0.1.0", "2026-10-03T00:00:00Z", installer);
  auto older = check_feed(pub.config());
  ASSERT_TRUE(older) << error_of(older);
  EXPECT_EQ(older->kind, FeedOutcome::Kind::Older);
  EXPECT_EQ(older->version, "0.1.0");
  EXPECT_EQ(read_file(marker()), "2026-10-03T00:00:00Z");
}

TEST_F(CheckFeed, TheMarkerOnlyRisesAndAnEarlierFeedIsStale) {
  write_file(marker(), "  2026-10-02T08:00:00Z\n");
  pub.publish("0.2.0", kIssued, installer);
  EXPECT_TRUE(check_feed(pub.config()));  // equal passes

  // The same version again, one second earlier, so the time alone causes the refusal.
  pub.publish("0.2.0", "2026-10-02T07:59:59Z", installer);
  auto stale = check_feed(pub.config());
  ASSERT_FALSE(stale);
  EXPECT_EQ(stale.error().kind(), UpdaterError::Kind::Stale);
  EXPECT_EQ(stale.error().message(),
            "the feed was issued at 2026-10-02T07:59:59Z, before 2026-10-02T08:00:00Z (already "
            "accepted)");
  EXPECT_EQ(read_file(marker()), kIssued);
}

TEST_F(CheckFeed, AMarkerThatIsNoTimeIsAbsentButOneThatIsNoTextStopsEveryCheck) {
  // Each of these counts as no marker, the last because of its fraction of a second. Read as a
  // time, it would make the feed of 2020 stale; as it is, the feed passes and its time replaces
  // the text.
  for (const char* garbage : {"", "   \n", "yesterday", "2026-10-02T08:00:00.5Z"}) {
    write_file(marker(), garbage);
    pub.publish("0.2.0", "2020-01-01T00:00:00Z", installer);
    auto outcome = check_feed(pub.config());
    EXPECT_TRUE(outcome) << garbage << ": " << error_of(outcome);
    EXPECT_EQ(read_file(marker()), "2020-01-01T00:00:00Z") << garbage;
  }
  // The byte 0xff cannot occur in UTF-8. The feed still served passed a moment ago, so the error
  // comes from the marker alone.
  write_file(marker(), "2026-10-02T08:00:00Z\xff");
  auto unreadable = check_feed(pub.config());
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind(), UpdaterError::Kind::Io);
  EXPECT_EQ(unreadable.error().text(), "reading what the updater accepted");
}

// Takes the Publisher whose key signs, because each case below runs against a fresh one with a key
// of its own.
manifest::LauncherRelease release_of(const Publisher& p) {
  return testing::release_of(p.key(), "stable", "0.2.0", kIssued, testing::installer_of(1000));
}
std::string feed_of(const Publisher& p) {
  return manifest::canonical_json(release_of(p));
}

TEST_F(CheckFeed, EachRefusalOfTheFeedWithItsText) {
  const std::string sig_path = Publisher::feed_path("stable") + ".sig";
  const testsigner::KeyPair stranger = testsigner::KeyPair::generate();
  // `serve` sets up what the server offers; an empty `error` means that the check must fail, with
  // its text left open.
  struct Case {
    const char* name;
    std::function<void(Publisher&)> serve;
    std::string error;
  };
  const Case cases[] = {
      {"no feed", [](Publisher&) {}, "no launcher release is published on this feed"},
      {"no signature",
       [&](Publisher& p) {
         testserver::Server& s = p.server();
         const std::string feed = feed_of(p);
         s.serve_bytes(Publisher::feed_path("stable"), feed);
       },
       "the feed has no signature beside it"},
      {"an empty signature",
       [&](Publisher& p) {
         testserver::Server& s = p.server();
         const std::string feed = feed_of(p);
         s.serve_bytes(Publisher::feed_path("stable"), feed);
         s.serve_bytes(sig_path, " \n");
       },
       "the feed has no signature beside it"},
      {"a signature that is not text",
       [&](Publisher& p) {
         testserver::Server& s = p.server();
         const std::string feed = feed_of(p);
         s.serve_bytes(Publisher::feed_path("stable"), feed);
         s.serve_bytes(sig_path, "\xff\xfe");
       },
       "the feed has no signature beside it"},
      {"a stranger's signature",
       [&](Publisher& p) {
         testserver::Server& s = p.server();
         const std::string feed = feed_of(p);
         s.serve_bytes(Publisher::feed_path("stable"), feed);
         // A sound signature over the right bytes, but by a key the configuration does not list.
         s.serve_bytes(sig_path, stranger.sign(feed));
       },
       "the feed's signature was refused: no trusted key signed this manifest"},
      {"the feed of another channel",
       [&](Publisher& p) {
         testserver::Server& s = p.server();
         const std::string feed = feed_of(p);
         // Signed below with the publisher's own key, so the signature passes and the channel
         // inside the feed is what gives it away: a feed for test cannot stand in for stable.
         const auto test = testing::release_of(p.key(), "test", "0.2.0", kIssued, installer);
         const std::string other = manifest::canonical_json(test);
         s.serve_bytes(Publisher::feed_path("stable"), other);
         s.serve_bytes(sig_path, p.key().sign(other));
       },
       "the feed could not be read: invalid manifest: the feed is for another launcher channel"},
      {"a feed that is not JSON",
       [&](Publisher& p) {
         testserver::Server& s = p.server();
         const std::string feed = feed_of(p);
         s.serve_bytes(Publisher::feed_path("stable"), "{");
         // Signed with the trusted key, so the text itself fails and not its signature.
         s.serve_bytes(sig_path, p.key().sign("{"));
       },
       ""},
      {"an installer on another host",
       [&](Publisher& p) {
         testserver::Server& s = p.server();
         const std::string feed = feed_of(p);
         auto moved = release_of(p);
         moved.installer.url = "https://cdn.example/QuennithSetup-0.2.0.exe";
         // The address is changed before the text is made and signed, so the signature holds and
         // only the address is refused.
         const std::string text = manifest::canonical_json(moved);
         s.serve_bytes(Publisher::feed_path("stable"), text);
         s.serve_bytes(sig_path, p.key().sign(text));
       },
       "https://cdn.example is not an address the updater may use"},
      {"a server error",
       [&](Publisher& p) {
         testserver::Server& s = p.server();
         const std::string feed = feed_of(p);
         s.script(Publisher::feed_path("stable"), testserver::Script{.status = 500});
       },
       ""},
  };
  for (const Case& c : cases) {
    // A new one for each case, so that no file served and no marker written by an earlier case can
    // affect this one.
    Publisher fresh;
    c.serve(fresh);
    auto outcome = check_feed(fresh.config());
    ASSERT_FALSE(outcome) << c.name;
    if (!c.error.empty()) {
      EXPECT_EQ(outcome.error().message(), c.error) << c.name;
    }
    // Only a feed that passed every test of its own becomes the marker,
    // whatever its installer's address.
    const bool marked = std::string(c.name) == "an installer on another host";
    // A check can thus fail and still raise the marker; after it, a feed issued earlier would be
    // stale.
    EXPECT_EQ(std::filesystem::exists(accepted_marker(fresh.config().launcher_dir, "stable")),
              marked)
        << c.name;
  }
}

TEST_F(CheckFeed, ServerErrorsAreUnreachableAndAFeedThatDoesNotReadUnreadable) {
  pub.server().script(Publisher::feed_path("stable"), testserver::Script{.status = 503});
  auto down = check_feed(pub.config());
  ASSERT_FALSE(down);
  EXPECT_EQ(down.error().kind(), UpdaterError::Kind::Unreachable);
  EXPECT_EQ(down.error().message().rfind("the download server did not answer: ", 0), 0u);

  Publisher other;
  other.server().serve_bytes(Publisher::feed_path("stable"), "{");
  other.server().serve_bytes(Publisher::feed_path("stable") + ".sig", other.key().sign("{"));
  auto unreadable = check_feed(other.config());
  ASSERT_FALSE(unreadable);
  EXPECT_EQ(unreadable.error().kind(), UpdaterError::Kind::Unreadable);
}

}  // namespace
}  // namespace updater
