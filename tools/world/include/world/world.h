#pragma once

// The local world the demo and the end-to-end tests run the launcher
// against, all on 127.0.0.1 on free ports: the fake gateway, a download
// server for the published folder, and the builds the publisher signed with
// the world's key. Everything is proven with the launcher's own verifiers
// before anything listens.

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "fakegateway/fake_gateway.h"
#include "manifest/records.h"
#include "testserver/server.h"
#include "world/game_build.h"
#include "world/ready_file.h"

namespace world {

struct WorldOptions {
  // Holds published/ (what the download server serves) and world.pub.
  std::filesystem::path root;
  // The bytes of this file are the build's bin/quennith-client.
  std::filesystem::path client_program;
  // The launcher feed's installers are this program (the world's test
  // installer); none: a text stand-in.
  std::filesystem::path installer_program;
  // "pending" polls before a browser pairing is granted.
  int polls_before_grant = 2;
  // Grant a pairing only once its code is confirmed on the gateway's
  // pairing page instead.
  bool grant_when_confirmed = false;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::now();
};

// The one account the world's gateway knows.
inline constexpr const char* kDemoEmail = "player@quennith.example";
inline constexpr const char* kDemoPassword = "demo";

class World {
 public:
  // Publishes, proves, then starts both servers; the first fault is the error.
  static base::Result<std::unique_ptr<World>, std::string> start(const WorldOptions& options);

  World(const World&) = delete;
  World& operator=(const World&) = delete;
  ~World();

  // "http://127.0.0.1:PORT"
  std::string gateway_address() const;
  // The gateway's pairing page, "http://127.0.0.1:PORT/pair", as the
  // launcher's setting `pair_page` wants it.
  std::string pair_page() const;
  // "http://127.0.0.1:PORT/", as QN_DL_BASE wants it.
  std::string download_base() const;
  // The web site's news feed, "http://127.0.0.1:PORT/devlog/rss.xml", as
  // QN_NEWS_FEED wants it, and the same news as Atom.
  std::string news_feed() const;
  std::string atom_feed() const;
  std::filesystem::path published() const { return root_ / "published"; }
  std::filesystem::path public_key_file() const { return root_ / "world.pub"; }

  // Publishes another build of a channel with the world's key over the one
  // there, and serves what it wrote: the road of an update.
  base::Result<void, std::string> publish(const manifest::Manifest& manifest,
                                          const std::vector<BuildFile>& files);

  // QN_GATEWAY, QN_DL_BASE, QN_NEWS_FEED and the world's own facts, its
  // pairing page (QN_WORLD_PAIR_PAGE) among them.
  Assignments assignments() const;

  fakegateway::FakeGateway& gateway() { return *gateway_; }
  testserver::Server& downloads() { return *downloads_; }
  testserver::Server& site() { return *site_; }

 private:
  explicit World(std::filesystem::path root) : root_(std::move(root)) {}

  std::filesystem::path root_;
  std::unique_ptr<testserver::Server> downloads_;
  std::unique_ptr<testserver::Server> site_;
  std::unique_ptr<fakegateway::FakeGateway> gateway_;
};

}  // namespace world
