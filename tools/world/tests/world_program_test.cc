// qn-world as the demo runs it: a real process on 127.0.0.1, reached only
// through the addresses in its ready file, with the launcher's own HTTP
// client, gateway client and verifiers.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <signal.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "gateway/endpoints.h"
#include "gateway/gateway.h"
#include "http/agent.h"
#include "manifest/keys.h"
#include "manifest/launcher.h"
#include "manifest/verify.h"
#include "news/feed.h"
#include "platform/process.h"
#include "semver/version.h"
#include "testsupport/temp_folder.h"
#include "url/url.h"
#include "world/demo_key.h"
#include "world/ready_file.h"

namespace world {
namespace {

namespace fs = std::filesystem;

// Gives lower-case hex, the high half of each byte first, so that it can be compared with the
// hashes in manifests and releases as text. A byte 0x3f becomes "3f", and the 32 bytes of a digest
// become 64 characters.
std::string sha256_of(const std::string& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  for (unsigned int i = 0; i < length; ++i) {
    static constexpr char kDigits[] = "0123456789abcdef";
    hex.push_back(kDigits[digest[i] >> 4]);
    hex.push_back(kDigits[digest[i] & 15]);
  }
  return hex;
}

// Owns one qn-world process. If it could not be started, `child_` stays null, so a test must
// assert started() before it calls stop() or wait(). Declare it after the TempFolder it works in:
// it is then destroyed first, and the process is gone before its folder is removed.
class RunningWorld {
 public:
  explicit RunningWorld(const fs::path& root, const std::string& seconds = "600",
                        const std::vector<std::string>& more = {}) {
    platform::ProcessSpec spec;
    spec.program = QN_WORLD_PROGRAM;
    spec.arguments = {"--root",    root.string(), "--ready", (root / "ready").string(),
                      "--seconds", seconds};
    spec.arguments.insert(spec.arguments.end(), more.begin(), more.end());
    auto started = platform::start_process(spec);
    if (!started) {
      ADD_FAILURE() << started.error().text();
      return;
    }
    child_ = std::move(*started);
  }
  ~RunningWorld() {
    // Reached with a live child when a test stops early. A child that was already waited for is
    // left alone, because the system may have given its process id to another process.
    if (child_ && !waited_) {
      ::kill(child_->id(), SIGKILL);
      (void)child_->wait();
    }
  }

  // Publishing and proving come first; on a loaded machine that takes a
  // while, so the bound is generous and nothing is timed.
  std::map<std::string, std::string> ready(const fs::path& file) {
    // The file's existence is taken as the sign that it is complete, so the program has to put it
    // in place whole. The steady clock keeps the bound right when the system time is changed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (!fs::exists(file) && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    auto values = read_ready_text(testsupport::read_file(file));
    // With an empty map the caller's next env.at() throws, so a test does not go on with blank
    // addresses.
    if (!values) {
      ADD_FAILURE() << "ready file: " << values.error();
      return {};
    }
    return *values;
  }

  // The signal only asks the process to end; wait() then collects how it ended. Call it once at
  // most, and not after wait().
  platform::ExitStatus stop(int signal) {
    ::kill(child_->id(), signal);
    return wait();
  }
  platform::ExitStatus wait() {
    // Set before the wait, so that the destructor does not signal the process again even if
    // waiting fails.
    waited_ = true;
    auto status = child_->wait();
    if (!status) ADD_FAILURE() << status.error().text();
    return status.value_or(platform::ExitStatus{-1});
  }
  bool started() const { return child_ != nullptr; }

 private:
  std::unique_ptr<platform::ChildProcess> child_;
  bool waited_ = false;
};

// For requests that must be answered with 200. Failures are recorded without stopping the test,
// and the caller gets an answer to look at in any case. Where another status is expected, such as
// 206 or 404, the tests call agent.send() themselves.
http::Answer get(const http::Agent& agent, const std::string& address) {
  http::Request request;
  request.url = address;
  // As the launcher's update check asks.
  request.headers = {{"Accept-Encoding", "identity"}, {"Cache-Control", "no-cache"}};
  auto answer = agent.send(request);
  if (!answer) {
    ADD_FAILURE() << address << ": " << answer.error().message;
    return {};
  }
  EXPECT_EQ(answer->status, 200) << address;
  return *answer;
}

http::Agent local_agent() {
  http::AgentOptions options;
  options.proxy = http::ProxyUse::None;
  return http::Agent(options);
}

std::vector<manifest::TrustedKey> world_keys() {
  return *manifest::trusted_keys({demo_public_key_text()});
}

// Fetches and proves the channel's manifest at `manifest_url` and every
// file it names, as an install would.
void check_build(const http::Agent& agent, const url::Url& manifest_url,
                 const std::string& signature_url, const std::string& channel) {
  const http::Answer text = get(agent, manifest_url.href());
  const http::Answer signature = get(agent, signature_url);
  // The signature covers the exact bytes served, so the body goes in as received, before anything
  // in it is used.
  auto verified =
      manifest::verify_manifest(text.body, signature.body, world_keys(), *semver::parse("0.1.1"));
  // ASSERT returns from this function only, which is why it must return void; the calling test
  // carries on with its next step.
  ASSERT_TRUE(verified) << channel << ": " << verified.error().message();
  EXPECT_EQ(verified->channel, channel);
  // Joined to .../client/dev/manifest.json, "blobs/" gives .../client/dev/blobs/, and the hash is
  // added to that. Without the closing slash the second join would replace "blobs" instead of
  // going below it.
  auto blob_base = manifest_url.join(verified->blob_base);
  ASSERT_TRUE(blob_base);
  for (const manifest::FileView file : verified->files) {
    auto address = blob_base->join(file.sha256());
    ASSERT_TRUE(address);
    const http::Answer blob = get(agent, address->href());
    EXPECT_EQ(blob.body.size(), file.size) << file.path;
    EXPECT_EQ(sha256_of(blob.body), file.sha256()) << file.path;
  }
}

// The demo's browser sign-in as a person walks it: the page opened with the
// code shows that code and grants nothing; its button confirms; the next
// poll is granted.
TEST(WorldProgram, ConfirmedByHandGrantsThePairingOnlyAfterTheButton) {
  testsupport::TempFolder temp;
  RunningWorld world(temp.path(), "600", {"--confirm-by-hand"});
  ASSERT_TRUE(world.started());
  const auto env = world.ready(temp.path() / "ready");
  ASSERT_EQ(env.at("QN_WORLD_PAIR_PAGE"), env.at("QN_GATEWAY") + "/pair");
  auto gateway = gateway::new_gateway(env.at("QN_GATEWAY"));
  ASSERT_TRUE(gateway) << gateway.error().message();
  auto started = gateway::start_pairing(*gateway, "Quennith launcher");
  ASSERT_TRUE(started) << started.error().message();
  const std::string page = env.at("QN_WORLD_PAIR_PAGE") + "?code=" + started->user_code;

  const http::Agent agent = local_agent();
  // Looks and polls take turns, so a page view that granted the pairing would show in the poll
  // right after it. Three rounds also cover a page opened again.
  for (int look = 0; look < 3; ++look) {
    const http::Answer shown = get(agent, page);
    // The angle brackets require the code as the text of an element, where a person can read it,
    // and not just as a value inside the form.
    EXPECT_NE(shown.body.find(">" + started->user_code + "<"), std::string::npos) << shown.body;
    EXPECT_NE(shown.body.find("<form method=\"post\" action=\"/pair\">"), std::string::npos);
    auto poll = gateway::poll_pairing(*gateway, started->device_code);
    ASSERT_TRUE(poll) << poll.error().message();
    EXPECT_EQ(poll->state, gateway::PairingState::Pending) << "granted without a confirmation";
  }

  // A well-formed form post whose only fault is a code that was never handed out.
  http::Request unknown;
  unknown.url = env.at("QN_WORLD_PAIR_PAGE");
  unknown.method = "POST";
  unknown.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
  unknown.body = "code=QN-0000";
  auto refused = agent.send(unknown);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 404);

  // What the page's form sends.
  http::Request confirm = unknown;
  // Copied from the refused request, so address, method and content type are the same, and the
  // code alone decides between 404 and 200.
  confirm.body = "code=" + started->user_code;
  auto confirmed = agent.send(confirm);
  ASSERT_TRUE(confirmed);
  EXPECT_EQ(confirmed->status, 200);
  EXPECT_NE(confirmed->body.find("Confirmed"), std::string::npos) << confirmed->body;
  // The same device code that was pending in each round above; only the post has come between.
  auto poll = gateway::poll_pairing(*gateway, started->device_code);
  ASSERT_TRUE(poll) << poll.error().message();
  EXPECT_EQ(poll->state, gateway::PairingState::Granted);
  EXPECT_FALSE(poll->token.empty());
}

TEST(WorldProgram, ServesSignedBuildsAndTheGatewayPointsAtThem) {
  testsupport::TempFolder temp;
  RunningWorld world(temp.path());
  ASSERT_TRUE(world.started());
  const auto env = world.ready(temp.path() / "ready");
  // Checked first because at() throws on a missing name, which would say less about what went
  // wrong.
  ASSERT_TRUE(env.count("QN_GATEWAY") && env.count("QN_DL_BASE"));
  const std::string base = env.at("QN_DL_BASE");
  EXPECT_EQ(base.rfind("http://127.0.0.1:", 0), 0u) << base;
  // The base is joined with relative addresses and also put in front of them as plain text, and
  // both need the slash at its end.
  EXPECT_EQ(base.back(), '/');
  // This variable holds the path of a key file, not the key itself.
  EXPECT_EQ(testsupport::read_file(env.at("QN_WORLD_PUBLIC_KEY")), demo_public_key_text());
  const http::Agent agent = local_agent();

  // Without a gateway: the addresses the launcher derives from QN_DL_BASE.
  const url::Url base_url = *url::parse(base);
  for (const char* channel : {"pre-alpha", "test", "dev"}) {
    SCOPED_TRACE(channel);
    const url::Url manifest_url =
        *base_url.join(std::string("client/") + channel + "/manifest.json");
    check_build(agent, manifest_url, manifest_url.href() + ".sig", channel);
  }

  // A download resumes: the server honours a range.
  {
    // Asks for everything from byte 10 on. Status 206 means that a part was sent; a server that
    // ignores the range answers 200 with the whole file.
    http::Request request;
    request.url = base_url.join("client/dev/manifest.json")->href();
    request.range = http::ByteRange{10, std::nullopt};
    auto answer = agent.send(request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->status, 206);
  }

  // With the gateway: sign in as the demo player and open a channel.
  auto gateway = gateway::new_gateway(env.at("QN_GATEWAY"));
  ASSERT_TRUE(gateway) << gateway.error().message();
  // Each step needs the one before: the password gives a token, and the token opens the channel,
  // which gives the addresses of its manifest and signature.
  auto token = gateway::sign_in_with_password(*gateway, env.at("QN_WORLD_EMAIL"),
                                              env.at("QN_WORLD_PASSWORD"));
  ASSERT_TRUE(token) << token.error().message();
  auto location = gateway::open_channel(*gateway, "pre-alpha", *token);
  ASSERT_TRUE(location) << location.error().message();
  // The gateway must lead to the same addresses that were derived from QN_DL_BASE above, so both
  // ways reach one build.
  EXPECT_EQ(location->manifest_url.href(), base + "client/pre-alpha/manifest.json");
  ASSERT_TRUE(location->signature_url);
  EXPECT_EQ(location->signature_url->href(), base + "client/pre-alpha/manifest.json.sig");
  check_build(agent, location->manifest_url, location->signature_url->href(), "pre-alpha");

  // The launcher's own feed on both of its channels, installer included.
  for (const char* channel : {"stable", "test"}) {
    SCOPED_TRACE(channel);
    const url::Url feed = *base_url.join(std::string("launcher/") + channel + "/latest.json");
    const http::Answer text = get(agent, feed.href());
    const http::Answer signature = get(agent, feed.href() + ".sig");
    auto release = manifest::verify_launcher_release(text.body, signature.body, world_keys());
    ASSERT_TRUE(release) << release.error().message();
    EXPECT_EQ(release->channel, channel);
    // The installer's address is resolved against the feed's own, so a relative one is looked for
    // beside latest.json.
    const http::Answer installer = get(agent, feed.join(release->installer.url)->href());
    EXPECT_EQ(installer.body.size(), release->installer.size);
    EXPECT_EQ(sha256_of(installer.body), release->installer.sha256);
    // The installer carries a signature over its own bytes, apart from the one over the release
    // that names it. Both must hold under the world's key.
    EXPECT_TRUE(
        manifest::verify_signature(world_keys(), installer.body, release->installer.signature));
  }

  // The web site's news, as RSS at QN_NEWS_FEED and as Atom beside it: the
  // first five articles, the site's links kept, the others refused.
  ASSERT_TRUE(env.count("QN_NEWS_FEED"));
  const std::string rss = env.at("QN_NEWS_FEED");
  EXPECT_EQ(rss.rfind("http://127.0.0.1:", 0), 0u) << rss;
  // Joining "atom.xml" replaces the last part of the RSS address. Both formats go through the same
  // expectations, although they write dates and links differently, so the parser has to bring them
  // to one form.
  for (const std::string& feed : {rss, url::parse(rss)->join("atom.xml")->href()}) {
    SCOPED_TRACE(feed);
    auto items = news::parse_feed(get(agent, feed).body);
    ASSERT_TRUE(items) << items.error().text();
    ASSERT_EQ(items->size(), 5u);
    EXPECT_EQ((*items)[0].date, "7 Dec 2026");
    EXPECT_EQ((*items)[1].title, "Houses & their banners");
    EXPECT_EQ((*items)[1].summary, "Every house may now raise a banner over its hall.");
    std::vector<bool> linked;
    // An article whose link is refused stays in the list without one: five items, but only the
    // first three with a link.
    for (const news::Item& item : *items) linked.push_back(item.link.has_value());
    EXPECT_EQ(linked, (std::vector<bool>{true, true, true, false, false}));
  }

  // Success here means that the program took the signal and ended in order. It also marks the
  // child as waited for, so the destructor has nothing left to kill.
  EXPECT_TRUE(world.stop(SIGTERM).success());
}

TEST(WorldProgram, EndsCleanlyOnInterruptAndOnItsOwn) {
  {
    testsupport::TempFolder temp;
    RunningWorld world(temp.path());
    ASSERT_TRUE(world.started());
    // Waiting for the ready file makes sure the interrupt meets a running world and not one still
    // starting up.
    EXPECT_TRUE(world.ready(temp.path() / "ready").count("QN_GATEWAY"));
    EXPECT_TRUE(world.stop(SIGINT).success());
  }
  {
    testsupport::TempFolder temp;
    // With zero seconds the world ends by itself, so no signal is sent. The ready file is read
    // after the exit, without polling: by then it must have been written, and it stays behind.
    RunningWorld world(temp.path(), "0");
    ASSERT_TRUE(world.started());
    EXPECT_TRUE(world.wait().success());
    EXPECT_TRUE(read_ready_text(testsupport::read_file(temp.path() / "ready")));
  }
}

// The program itself starts, so start_process succeeds; the refusal shows in exit code 1 and in
// the absent ready file, which keeps anyone waiting for that file from taking the world as
// running. The zero seconds keep wait() from hanging for long should the world start after all.
TEST(WorldProgram, RefusesToStartWithoutItsClientProgram) {
  testsupport::TempFolder temp;
  platform::ProcessSpec spec;
  spec.program = QN_WORLD_PROGRAM;
  spec.arguments = {"--root",    temp.path().string(),
                    "--ready",   (temp.path() / "ready").string(),
                    "--client",  (temp.path() / "missing").string(),
                    "--seconds", "0"};
  auto child = platform::start_process(spec);
  ASSERT_TRUE(child);
  auto status = (*child)->wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->exit_code(), 1);
  EXPECT_FALSE(fs::exists(temp.path() / "ready"));
}

}  // namespace
}  // namespace world
