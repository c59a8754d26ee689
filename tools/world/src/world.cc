/*
 * Brings the local world up in one pass: read the programs, publish, prove the result from disk,
 * then start the download server, the news site and the gateway. The World owns the three servers,
 * and the addresses it reports come from them, so they mean something only after start() has
 * succeeded. publish() can add a game build later, while the servers run.
 */
#include "world/world.h"

#include <system_error>

#include "files.h"
#include "world/check.h"
#include "world/demo_key.h"
#include "world/publish.h"
#include "world/site.h"

namespace world {

namespace {

// Answers may take long on a busy machine; nothing here stalls on purpose.
constexpr std::chrono::milliseconds kAnswerBound{60000};

// Every file below `folder` at its path from there, so the server's paths
// are the publisher's layout.
base::Result<void, std::string> serve_folder(testserver::Server& server,
                                             const std::filesystem::path& folder) {
  std::error_code error;
  // The default-made `end` marks the end of the walk. Errors come back through `error` instead of
  // being thrown, and an error ends the loop.
  std::filesystem::recursive_directory_iterator it(folder, error), end;
  for (; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file(error)) continue;
    // For example <folder>/client/dev/manifest.json is served at "/client/dev/manifest.json";
    // generic_string keeps forward slashes.
    const std::string relative = it->path().lexically_relative(folder).generic_string();
    server.serve_file("/" + relative, it->path());
  }
  if (error) return base::fail("listing " + folder.string() + ": " + error.message());
  return {};
}

fakegateway::Account demo_account() {
  fakegateway::Account account;
  account.account = "player";
  account.email = kDemoEmail;
  account.password = kDemoPassword;
  account.display_name = "Demo Player";
  account.house = 7;
  return account;
}

}  // namespace

// Any failure returns early, and the half-built World is destroyed with the servers it has so far.
base::Result<std::unique_ptr<World>, std::string> World::start(const WorldOptions& options) {
  // Made absolute because assignments() hands out paths under the root, and whoever reads them may
  // run in another folder.
  std::unique_ptr<World> world(new World(std::filesystem::absolute(options.root)));
  const std::string client = TRY(read_file(options.client_program));
  const testsigner::KeyPair key = demo_key();
  std::string installer;
  // With no installer program the text stays empty, and installer_bytes makes filler instead.
  if (!options.installer_program.empty()) installer = TRY(read_file(options.installer_program));
  TRY_VOID(publish_world(world->published(), key, client, options.now, installer));
  TRY_VOID(write_file(world->public_key_file(), key.public_key_text()));
  // Checked with the public key as text, the form that was just written for others to use, and
  // before any server exists.
  auto proven = check_published(world->published(), key.public_key_text());
  if (!proven) return base::fail("what was published does not verify: " + proven.error());

  testserver::Options server;
  server.handler_bound = kAnswerBound;
  world->downloads_ = std::make_unique<testserver::Server>(server);
  // Needs the published folder complete, since only files found during this walk are given a path
  // on the server.
  TRY_VOID(serve_folder(*world->downloads_, world->published()));

  world->site_ = std::make_unique<testserver::Server>(server);
  world->site_->serve_bytes(kRssFeedPath, devlog_rss());
  world->site_->serve_bytes(kAtomFeedPath, devlog_atom());

  fakegateway::Options gateway;
  // The gateway appends "/client/<channel>/manifest.json" itself.
  gateway.download_base = world->downloads_->base();
  gateway.polls_before_grant = options.polls_before_grant;
  gateway.grant_when_confirmed = options.grant_when_confirmed;
  gateway.server = server;
  world->gateway_ = std::make_unique<fakegateway::FakeGateway>(gateway);
  world->gateway_->add_account(demo_account());
  return world;
}

World::~World() = default;

// Nothing is emptied first, so earlier blobs stay. The whole folder is walked again to give the
// new files a path, which also registers the old ones once more.
base::Result<void, std::string> World::publish(const manifest::Manifest& manifest,
                                               const std::vector<BuildFile>& files) {
  TRY(publish_game_build(published(), demo_key(), manifest, files));
  return serve_folder(*downloads_, published());
}

std::string World::gateway_address() const {
  return gateway_->address();
}

// Ends in a slash, so that relative paths such as manifest_path("dev") can be appended directly.
std::string World::download_base() const {
  return downloads_->base() + "/";
}

std::string World::pair_page() const {
  return gateway_address() + fakegateway::kPairPagePath;
}

std::string World::news_feed() const {
  return site_->url(kRssFeedPath);
}

std::string World::atom_feed() const {
  return site_->url(kAtomFeedPath);
}

// Game downloads and launcher updates share one server and differ only in the path below it, so
// both variables hold the same address.
Assignments World::assignments() const {
  return {
      {"QN_GATEWAY", gateway_address()},   {"QN_DL_BASE", download_base()},
      {"QN_UPDATE_BASE", download_base()}, {"QN_NEWS_FEED", news_feed()},
      {"QN_WORLD_ROOT", root_.string()},   {"QN_WORLD_PUBLIC_KEY", public_key_file().string()},
      {"QN_WORLD_EMAIL", kDemoEmail},      {"QN_WORLD_PASSWORD", kDemoPassword},
      {"QN_WORLD_PAIR_PAGE", pair_page()},
  };
}

}  // namespace world
