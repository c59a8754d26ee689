/*
 * Runs fetch() against a local test server with scripted answers, then compares three records: the
 * result, the bytes left in the part file and the requests the server saw. A test sets up the part
 * file and the script first, calls run() or fetch(), and reads the evidence afterwards. Back-off
 * waits go through a fake clock that records them, so exact waiting times can be compared. Stalled
 * and paced bodies take real time, which is why their durations are chosen with wide margins.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "engine/download.h"
#include "platform/testsupport/fake_clock.h"
#include "testserver/server.h"
#include "testsupport/temp_folder.h"

namespace engine {
namespace {

using std::chrono::milliseconds;
using testserver::Script;
using testsupport::read_file;
using testsupport::TempFolder;
using testsupport::write_file;

// Fills the string from a seeded mt19937, whose sequence the C++ standard fixes, so a size and
// seed give the same bytes on every run. One draw is cut down to one byte. Varied bytes make a
// shifted or repeated chunk show up in a comparison, which a constant fill would hide.
std::string payload(std::size_t size, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::string bytes(size, '\0');
  for (char& c : bytes) c = static_cast<char>(random());
  return bytes;
}

// The size run() expects by default. Offsets written out in the tests follow from it: the last
// byte is 299999, and 300001 is a total one too large. Changing it means changing those too.
constexpr std::size_t kSize = 300000;
const std::string kContent = payload(kSize);

// Members are destroyed in reverse order, so the downloader goes before the clock whose address it
// holds. Keep clock declared above downloader.
class Fetch : public ::testing::Test {
 protected:
  // Downloader and limiter share the fixture's clock. Tests that compare clock.sleeps() with an
  // exact list rely on back-off waits being the ones recorded there.
  Fetch() {
    downloader.clock = &clock;
    downloader.limiter = std::make_shared<BandwidthLimiter>(0, clock);
  }

  // Clears progress first, so the list describes the latest call. The cancel flag is not reset: a
  // test that raised it has to lower it before the next run. The name "data/base.pak" turns up
  // again in the error messages the table expects.
  base::Result<void, EngineError> run(const std::string& path, const std::filesystem::path& part,
                                      std::uint64_t size = kSize) {
    progress.clear();
    return fetch(downloader, server.url(path), part, size, "data/base.pak", cancel,
                 [this](std::uint64_t n) { progress.push_back(n); });
  }

  // Serves `path` with a different script for each request, by its index.
  void serve(const std::string& path, const std::function<Script(std::size_t)>& answer) {
    // The counter is shared because the handler outlives this call and must keep its count between
    // requests. The first request gets index 0.
    auto count = std::make_shared<std::size_t>(0);
    server.handle(path, [answer, count](const testserver::Seen&) { return answer((*count)++); });
  }

  // Gives one entry per request to the path. A request without a Range header becomes "", so {"",
  // "bytes=200000-"} reads as a fresh start followed by a resume.
  std::vector<std::string> ranges(const std::string& path) const {
    std::vector<std::string> seen;
    for (const auto& s : server.seen(path)) seen.push_back(s.header("Range").value_or(""));
    return seen;
  }

  TempFolder dir;
  testserver::Server server;
  platform::FakeClock clock;
  Downloader downloader = new_downloader(true);
  CancelFlag cancel{false};
  std::vector<std::uint64_t> progress;
};

// With ranges on, a request for bytes=100000- is answered by a 206 holding the tail. Scripts that
// leave it off answer the same request with a 200 and the full body.
Script whole() {
  return Script{.body = kContent, .ranges = true};
}

// An absent part means no file is written beforehand, and a null answer means no handler is
// registered for the path.
struct Case {
  const char* name;
  std::optional<std::string> part;  // the partial file before the fetch
  std::function<Script(std::size_t)> answer;
  std::optional<ErrorKind> error;   // none: success
  std::string message;              // of the error, when not empty
  std::vector<std::string> ranges;  // the Range header of each request
  std::string final_part;
};

TEST_F(Fetch, ResumeAndAnswerCases) {
  // The first 100000 bytes, offsets 0 to 99999, so a correct resume asks for bytes=100000- and
  // receives the 200000 bytes of rest.
  const std::string head = kContent.substr(0, 100000);
  const std::string rest = kContent.substr(100000);
  const std::vector<Case> cases = {
      {"part already complete", kContent, nullptr, {}, "", {}, kContent},
      {"part longer than expected",
       kContent + "xx",
       [](std::size_t) { return whole(); },
       {},
       "",
       {""},
       kContent},
      {"resume with Range and 206",
       head,
       [](std::size_t) { return whole(); },
       {},
       "",
       {"bytes=100000-"},
       kContent},
      {"200 in answer to a Range restarts from 0",
       head,
       [](std::size_t) { return Script{.body = kContent}; },
       {},
       "",
       {"bytes=100000-"},
       kContent},
      {"206 starting elsewhere empties the part and asks again",
       head,
       [&](std::size_t i) {
         // The first answer starts at 100001 although 100000 was asked for. Appending it would
         // lose one byte and shift the remainder, so the part is emptied and the second request
         // carries no Range.
         if (i > 0) return whole();
         return Script{.status = 206,
                       .headers = {{"Content-Range", "bytes 100001-299999/300000"}},
                       .body = kContent.substr(100001)};
       },
       {},
       "",
       {"bytes=100000-", ""},
       kContent},
      {"206 without Content-Range",
       head,
       [&](std::size_t i) {
         // Without Content-Range nothing says where the body starts. The bytes would in fact fit
         // here, but they are still dropped and the file is fetched from 0.
         if (i > 0) return whole();
         return Script{.status = 206, .body = rest};
       },
       {},
       "",
       {"bytes=100000-", ""},
       kContent},
      {"206 with the total as *",
       head,
       [&](std::size_t) {
         // A total of * means the server does not know the length. The matching start, 100000, is
         // enough to append, and the blanks around the value must not upset the parsing.
         return Script{.status = 206,
                       .headers = {{"Content-Range", " bytes 100000-299999/* "}},
                       .body = rest};
       },
       {},
       "",
       {"bytes=100000-"},
       kContent},
      {"206 with a larger total",
       head,
       [&](std::size_t) {
         // The start matches but the total is 300001 against an expected 300000. That ends the
         // fetch after one request, before the body is written: the part still holds its 100000
         // bytes.
         return Script{.status = 206,
                       .headers = {{"Content-Range", "bytes 100000-299999/300001"}},
                       .body = rest};
       },
       ErrorKind::SizeMismatch,
       "data/base.pak is not the size the manifest says",
       {"bytes=100000-"},
       head},
      {"416 with a shorter total",
       head,
       [](std::size_t) {
         // A total of 50000 can never yield 300000 bytes, so this is final: one request, and the
         // part is left empty.
         return Script{.status = 416, .headers = {{"Content-Range", "bytes */50000"}}};
       },
       ErrorKind::ShorterOnServer,
       "data/base.pak is shorter on the download server than the manifest says",
       {"bytes=100000-"},
       ""},
      {"416 otherwise is retried from 0",
       head,
       [](std::size_t i) {
         // Here the total agrees with the expected size, so the refusal does not prove the file is
         // short. The part is dropped and a request without Range follows.
         if (i > 0) return whole();
         return Script{.status = 416, .headers = {{"Content-Range", "bytes */300000"}}};
       },
       {},
       "",
       {"bytes=100000-", ""},
       kContent},
      {"404",
       std::nullopt,
       [](std::size_t) { return Script{.status = 404}; },
       ErrorKind::NotFound,
       "",
       {""},
       ""},
      {"403 is retried",
       std::nullopt,
       [](std::size_t) { return Script{.status = 403}; },
       ErrorKind::Status,
       "",
       {"", "", "", "", ""},
       ""},
      {"announced shorter",
       std::nullopt,
       [](std::size_t) { return Script{.body = kContent.substr(0, 200000)}; },
       ErrorKind::ShorterOnServer,
       "",
       {""},
       ""},
      {"announced longer",
       std::nullopt,
       [](std::size_t) { return Script{.body = kContent + "!"}; },
       ErrorKind::SizeMismatch,
       "",
       {""},
       ""},
      {"body ends early, then resumes",
       std::nullopt,
       [](std::size_t i) {
         if (i > 0) return whole();
         // Announces 300000 bytes but sends 200000, which counts as a broken transfer: the bytes
         // are kept and the next request resumes at 200000. In "announced shorter" the length
         // itself says 200000, so the fetch fails at once and stores nothing.
         return Script{.body = kContent.substr(0, 200000), .announced_length = kSize};
       },
       {},
       "",
       {"", "bytes=200000-"},
       kContent},
      {"body runs past the expected size",
       std::nullopt,
       [](std::size_t) { return Script{.body = kContent, .endless = true}; },
       ErrorKind::SizeMismatch,
       "",
       {""},
       ""},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.name);
    // The index gives each case its own path and part file, since the cases share one server and
    // one folder. Case 3 uses /blobs/3 and 3.part.
    const std::string path = "/blobs/" + std::to_string(i);
    const auto part = dir / (std::to_string(i) + ".part");
    if (c.part) write_file(part, *c.part);
    if (c.answer) serve(path, c.answer);
    auto result = run(path, part);
    if (c.error) {
      ASSERT_FALSE(result);
      EXPECT_EQ(result.error().kind(), *c.error) << result.error().message();
      if (!c.message.empty()) {
        EXPECT_EQ(result.error().message(), c.message);
      }
    } else {
      EXPECT_TRUE(result) << result.error().message();
    }
    EXPECT_EQ(ranges(path), c.ranges);
    // Compared inside EXPECT_TRUE so that a failure prints a byte count and not 300000 random
    // bytes.
    EXPECT_TRUE(read_file(part) == c.final_part) << read_file(part).size() << " bytes";
    // A success must end with a report of the full size, even when the part was complete and
    // nothing was transferred.
    if (!c.error) {
      ASSERT_FALSE(progress.empty());
      EXPECT_EQ(progress.back(), kSize);
    }
  }
}

TEST_F(Fetch, ACompletePartMakesNoRequestAndOneProgressCall) {
  write_file(dir / "a.part", kContent);
  ASSERT_TRUE(run("/a", dir / "a.part"));
  EXPECT_EQ(progress, std::vector<std::uint64_t>{kSize});
  EXPECT_EQ(server.total_requests(), 0u);

  // With an expected size of 0 there is nothing to request, yet the file must exist afterwards.
  ASSERT_TRUE(run("/empty", dir / "empty.part", 0));
  EXPECT_TRUE(std::filesystem::exists(dir / "empty.part"));
  EXPECT_EQ(std::filesystem::file_size(dir / "empty.part"), 0u);
  EXPECT_EQ(server.total_requests(), 0u);
}

// Progress is an absolute position, not a sum of received bytes, so it can go backwards: 100000
// from the old part, 0 when the 200 forces a restart, then up to 300000.
TEST_F(Fetch, ProgressIsTheBytesInThePartFile) {
  write_file(dir / "a.part", kContent.substr(0, 100000));
  server.script("/a", Script{.body = kContent});  // ignores the Range: restart
  ASSERT_TRUE(run("/a", dir / "a.part"));
  ASSERT_GE(progress.size(), 3u);
  EXPECT_EQ(progress[0], 100000u);
  EXPECT_EQ(progress[1], 0u);
  EXPECT_EQ(progress.back(), kSize);
  // Starts at 2 to step over the drop from 100000 to 0.
  for (std::size_t i = 2; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
}

// Asking for identity keeps Range offsets and lengths in step with the bytes on disk. Ten bytes
// present are offsets 0 to 9, so the request begins at 10.
TEST_F(Fetch, RequestHeaders) {
  write_file(dir / "a.part", kContent.substr(0, 10));
  server.serve_bytes("/a", kContent);
  ASSERT_TRUE(run("/a", dir / "a.part"));
  const auto seen = server.last("/a");
  ASSERT_TRUE(seen);
  EXPECT_EQ(seen->header("Accept-Encoding"), "identity");
  EXPECT_EQ(seen->header("User-Agent"), "quennith-launcher/0.1.1");
  EXPECT_EQ(seen->header("Range"), "bytes=10-");
}

TEST_F(Fetch, BytesAreKeptRawWhateverTheirEncoding) {
  // A server that says the body is compressed: the launcher asked for
  // identity and stores the bytes as they came; the hash decides.
  server.script("/a", Script{.headers = {{"Content-Encoding", "gzip"}}, .body = kContent});
  ASSERT_TRUE(run("/a", dir / "a.part"));
  EXPECT_TRUE(read_file(dir / "a.part") == kContent);
}

TEST_F(Fetch, AnAbandonedTransferLetsGoOfItsConnectionAtOnce) {
  // A body paced to take a minute; the fetch gives up after the first chunk.
  server.script("/slow", Script{.body = kContent, .ranges = true, .bytes_per_second = 5000});
  auto result = fetch(downloader, server.url("/slow"), dir / "a.part", kSize, "a", cancel,
                      [this](std::uint64_t done) {
                        // The callback may first report 0, before any data, so the flag is raised
                        // only once bytes have arrived.
                        if (done > 0) cancel = true;
                      });
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Cancelled);
  // The server notices a closed connection in its own time, so the count is polled on the real
  // clock. Five seconds is far below the 60 the body needs (300000 / 5000), so a count of 0 cannot
  // come from the body finishing.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (server.open_connections() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(milliseconds(5));
  }
  EXPECT_EQ(server.open_connections(), 0u);
}

// A chunked body that ends cleanly short of the size, under a length that
// matches it: the end of the body decides, and it is not tried again.
TEST_F(Fetch, ABodyThatEndsCleanlyShortIsShorterOnServer) {
  const std::string body = kContent.substr(0, 200000);
  char size_line[32];
  // A chunk size is written in hex: 200000 becomes 30d40. The zero-length chunk after the body
  // marks a proper end, so this is not a broken connection.
  std::snprintf(size_line, sizeof size_line, "%zx\r\n", body.size());
  server.script("/a", Script{.headers = {{"Transfer-Encoding", "chunked"},
                                         {"Content-Length", std::to_string(kSize)}},
                             .body = size_line + body + "\r\n0\r\n\r\n",
                             .close = true});
  auto result = run("/a", dir / "a.part");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::ShorterOnServer) << result.error().message();
  EXPECT_EQ(server.requests("/a"), 1u);
  EXPECT_TRUE(read_file(dir / "a.part") == body);
}

// The target holds the right bytes, so following the redirect would make the fetch succeed. A 302
// also ends the fetch at the first request, where a 503 is retried.
TEST_F(Fetch, ARedirectIsNotFollowed) {
  server.serve_bytes("/elsewhere", kContent);
  server.redirect("/a", server.url("/elsewhere"), 302);
  auto result = run("/a", dir / "a.part");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Status);
  EXPECT_EQ(result.error().status_code(), 302);
  EXPECT_EQ(result.error().message(), "the download server answered 302 for " + server.url("/a"));
  EXPECT_EQ(server.requests("/a"), 1u);
  EXPECT_EQ(server.requests("/elsewhere"), 0u);
}

// Five attempts have four waits between them, doubling from 500 ms, and none after the last.
TEST_F(Fetch, RetriesBackOffAndGiveTheLastError) {
  server.script("/a", Script{.status = 503});
  auto result = run("/a", dir / "a.part");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message(), "the download server answered 503 for " + server.url("/a"));
  EXPECT_EQ(server.requests("/a"), 5u);
  EXPECT_EQ(clock.sleeps(),
            (std::vector<std::chrono::nanoseconds>{milliseconds(500), milliseconds(1000),
                                                   milliseconds(2000), milliseconds(4000)}));
}

TEST_F(Fetch, CancelIsHonouredInsideABackOffWait) {
  server.script("/a", Script{.status = 503});
  // The first wait brings the total to 500 ms and the second would end at 1500. Raising the flag
  // at 1200 falls inside the second, and the 1250 bound below requires it to be noticed within 50
  // ms. The third request is then not sent.
  clock.set_sleep_hook([this] {
    if (clock.slept() >= milliseconds(1200)) cancel = true;
  });
  auto result = run("/a", dir / "a.part");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::Cancelled);
  EXPECT_EQ(server.requests("/a"), 2u);
  EXPECT_LE(clock.slept(), milliseconds(1250));
}

// The flag is read before the first request, hence no request at all in the first half. In the
// second, 300000 bytes at 200000 a second take 1.5 s, so the body is still arriving when the
// callback cancels, and a cancelled attempt is not retried.
TEST_F(Fetch, CancelBeforeAndDuringTheBody) {
  server.serve_bytes("/a", kContent);
  cancel = true;
  auto before = run("/a", dir / "a.part");
  ASSERT_FALSE(before);
  EXPECT_EQ(before.error().kind(), ErrorKind::Cancelled);
  EXPECT_EQ(server.requests("/a"), 0u);

  cancel = false;
  server.script("/slow", Script{.body = kContent, .ranges = true, .bytes_per_second = 200000});
  auto during = fetch(downloader, server.url("/slow"), dir / "b.part", kSize, "b", cancel,
                      [this](std::uint64_t done) {
                        if (done > 0) cancel = true;
                      });
  ASSERT_FALSE(during);
  EXPECT_EQ(during.error().kind(), ErrorKind::Cancelled);
  EXPECT_EQ(server.requests("/slow"), 1u);
  // What arrived stays for the next run.
  const auto kept = read_file(dir / "b.part");
  // How much arrived depends on timing, so the check is for a non-empty prefix of the content, not
  // a fixed size.
  EXPECT_GT(kept.size(), 0u);
  EXPECT_TRUE(kept == kContent.substr(0, kept.size()));
}

// The quiet limits here are short, but the stalls are far longer, so a slow
// machine can only add attempts, never miss a silence.
TEST_F(Fetch, ASilentConnectionEndsTheAttemptAndTheNextResumes) {
  downloader.quiet_limit = milliseconds(400);
  downloader.chunk_wait = milliseconds(100);
  // An answer goes silent after 120000 bytes, for 10 s against a limit of 400 ms. The requests
  // therefore start at 0, 120000 and 240000, and the last needs just 60000 bytes, so it finishes
  // before its stall.
  server.script("/a", Script{.body = kContent,
                             .ranges = true,
                             .stall_after = 120000,
                             .stall_mid_body = milliseconds(10000)});
  ASSERT_TRUE(run("/a", dir / "a.part"));
  EXPECT_TRUE(read_file(dir / "a.part") == kContent);
  const auto asked = ranges("/a");
  ASSERT_GE(asked.size(), 3u);
  EXPECT_EQ(asked[0], "");
  EXPECT_EQ(asked[1], "bytes=120000-");
  EXPECT_EQ(asked.back(), "bytes=240000-");
}

TEST_F(Fetch, AConnectionThatStaysSilentGivesUpWithWhereItStood) {
  downloader.quiet_limit = milliseconds(300);
  downloader.chunk_wait = milliseconds(100);
  server.script("/a", Script{.body = kContent,
                             .ranges = true,
                             .stall_after = 1000,
                             .stall_mid_body = milliseconds(10000)});
  auto result = run("/a", dir / "a.part");
  ASSERT_FALSE(result);
  EXPECT_EQ(server.requests("/a"), 5u);
  const auto kept = std::filesystem::file_size(dir / "a.part");
  // Five attempts add 1000 bytes each. Gaining bytes does not renew the number of attempts;
  // otherwise the fetch would go on past 5000.
  EXPECT_EQ(kept, 5000u);
  EXPECT_EQ(result.error().message(),
            "the download server did not answer: the connection went quiet at " +
                std::to_string(kept) + " of 300000");
}

TEST_F(Fetch, TheAnswerHeadTimeOutHolds) {
  // The time-outs are handed to the agent when it is built, so the test replaces the whole agent.
  auto options = downloader_agent_options(true);
  options.timeouts.head = milliseconds(300);
  downloader.agent = http::Agent(options);
  auto count = std::make_shared<int>(0);
  server.handle("/a", [count](const testserver::Seen&) {
    Script s = whole();
    // Only the first answer is held back, for 10 s against a limit of 300 ms. The time-out counts
    // as a failed attempt: one 500 ms back-off, then a second request that succeeds.
    if ((*count)++ == 0) s.stall_before_head = milliseconds(10000);
    return s;
  });
  ASSERT_TRUE(run("/a", dir / "a.part"));
  EXPECT_EQ(server.requests("/a"), 2u);
  EXPECT_EQ(clock.sleeps(), std::vector<std::chrono::nanoseconds>{milliseconds(500)});
}

TEST_F(Fetch, NoServerIsNoAnswer) {
  // Nothing normally listens on port 1 of the loopback address, so connecting fails. The four
  // waits show that this is retried like a 503.
  const std::string url = "http://127.0.0.1:1/a";
  auto result = fetch(downloader, url, dir / "a.part", kSize, "a", cancel, {});
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind(), ErrorKind::NoAnswer);
  EXPECT_EQ(clock.sleeps().size(), 4u);
}

TEST_F(Fetch, APlantedLinkAtThePartIsReplacedNeverWrittenThrough) {
  write_file(dir / "elsewhere", "precious");
  // Opening the part through the link would overwrite the other file, and its 8 bytes could pass
  // for a partial download, giving bytes=8-. The checks below rule out both.
  std::filesystem::create_symlink(dir / "elsewhere", dir / "a.part");
  server.serve_bytes("/a", kContent);
  ASSERT_TRUE(run("/a", dir / "a.part"));
  EXPECT_EQ(read_file(dir / "elsewhere"), "precious");
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "a.part"));
  EXPECT_TRUE(read_file(dir / "a.part") == kContent);
  // Nothing was resumed from the link's target.
  EXPECT_EQ(ranges("/a"), std::vector<std::string>{""});
}

TEST_F(Fetch, CompletesByteExactThroughTenBrokenConnections) {
  const std::string big = payload(4 << 20, 11);
  std::mt19937 random(20261216);
  // Each answer closes after a random share of what it still had to send.
  auto cuts = std::make_shared<std::vector<std::uint64_t>>();
  auto seen = std::make_shared<std::uint64_t>(0);
  server.handle("/big", [&, cuts, seen](const testserver::Seen& request) {
    Script s{.body = big, .ranges = true};
    if (cuts->size() < 10) {
      const std::uint64_t from = [&] {
        // The header reads bytes=N-, so six characters are skipped and stoull stops at the dash.
        // No header means the request starts at 0.
        const auto range = request.header("Range");
        return range ? std::stoull(range->substr(6)) : 0ull;
      }();
      const std::uint64_t left = big.size() - from;
      // Yields 1 to left - 1, so a cut answer delivers at least one byte but not the last, and the
      // transfer stays incomplete. It needs left to be 2 or more. With from at 1000000, left is
      // 3194304 and the cut falls after 1 to 3194303 bytes.
      s.close_after = 1 + random() % (left - 1);
      // Stored as an offset in the file, which is what the next Range must ask for.
      cuts->push_back(from + *s.close_after);
    }
    ++*seen;
    return s;
  });
  int calls = 0;
  base::Result<void, EngineError> result = base::fail(EngineError::cancelled());
  // One call gives up after five attempts, so ten cuts use up two calls and the third completes: 5
  // + 5 + 1 makes the 11 requests checked below. The part file carries the progress from one call
  // to the next.
  while (calls < 10 && !(result = fetch(downloader, server.url("/big"), dir / "big.part",
                                        big.size(), "big", cancel, {}))) {
    ++calls;
    EXPECT_EQ(result.error().kind(), ErrorKind::NoAnswer) << result.error().message();
  }
  ASSERT_TRUE(result) << result.error().message();
  EXPECT_EQ(cuts->size(), 10u);
  EXPECT_EQ(*seen, 11u);
  EXPECT_TRUE(read_file(dir / "big.part") == big);
  // Every request after a cut resumed exactly where the cut left the file.
  const auto seen_ranges = ranges("/big");
  ASSERT_EQ(seen_ranges.size(), 11u);
  // Cut i ended answer i, so it is matched with request i + 1; request 0 has no cut before it.
  for (std::size_t i = 0; i < 10; ++i) {
    EXPECT_EQ(seen_ranges[i + 1], "bytes=" + std::to_string((*cuts)[i]) + "-");
  }
}

}  // namespace
}  // namespace engine
