#pragma once

// The launcher's core against the local world on 127.0.0.1: its download
// server with the builds signed by the world's key, its gateway, and the
// world's test client as the game. The core trusts the world's key, as the
// demo build does.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core_fixture.h"
#include "engine/layout.h"
#include "launcher/jobs/job_flag.h"
#include "launcher/top/commands.h"
#include "manifest/keys.h"
#include "nlohmann/json.hpp"
#include "world/demo_key.h"
#include "world/game_build.h"
#include "world/publish.h"
#include "world/world.h"

namespace launcher::testing {

class WorldJobs {
 public:
  explicit WorldJobs(bool with_gateway = false, LauncherSettings settings = default_settings(),
                     const gateway::GatewayOptions& gateway_options = {}) {
    world::WorldOptions options;
    options.root = root_.path();
    options.client_program = QN_WORLD_CLIENT;
    auto started = world::World::start(options);
    if (!started) {
      ADD_FAILURE() << started.error();
      return;
    }
    world_ = std::move(started).value();
    ::setenv("QN_DL_BASE", world_->download_base().c_str(), 1);
    core_.emplace(
        with_gateway ? local_gateway(world_->gateway_address() + "/", gateway_options) : nullptr,
        std::move(settings));
    core_->shared().install.replace_trusted_keys(
        *manifest::trusted_keys({world::demo_public_key_text()}));
  }

  bool ready() const { return world_ && core_; }
  world::World& world() { return *world_; }
  CoreFixture& core() { return *core_; }
  Shared& st() { return core_->shared(); }

  CommandReply run(std::string_view command, std::string_view args = "{}") {
    return *invoke_handler(core_->app(), core_->st(), command, args);
  }

  // Waits for what a command started to end: the job, and every thread
  // beside it (a started game's exit watch too).
  ::testing::AssertionResult job_done() {
    core_->idle();
    if (!st().jobs.job_running()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "the job flag is still held; view " << page_name(st().page.view().state);
  }
  // Waits for the job alone: a game it started may still run.
  void jobs_done() { core_->jobs_done(); }

  // Waits until a "view" event satisfies `done`, in the middle of a job.
  bool view_seen(const std::function<bool(const nlohmann::json&)>& done) {
    return core_->recorder().wait_until([&](const std::vector<Emitted>& emitted) {
      for (const Emitted& e : emitted) {
        if (e.event == "view" && done(nlohmann::json::parse(e.payload))) return true;
      }
      return false;
    });
  }

  // The same among the views after the first `shown` "view" events.
  bool view_seen_after(std::size_t shown, const std::function<bool(const nlohmann::json&)>& done) {
    return core_->recorder().wait_until([&](const std::vector<Emitted>& emitted) {
      std::size_t seen = 0;
      for (const Emitted& e : emitted) {
        if (e.event != "view") continue;
        if (seen++ >= shown && done(nlohmann::json::parse(e.payload))) return true;
      }
      return false;
    });
  }

  // A state refresh, as at start-up, and the view it ends in.
  View refreshed() {
    run("refresh");
    EXPECT_TRUE(job_done());
    return st().page.view();
  }

  // Refresh, then install what the check found.
  ::testing::AssertionResult install() {
    const View offered = refreshed();
    if (offered.action != ViewAction::Apply) {
      return ::testing::AssertionFailure()
             << "offered " << page_name(offered.state) << ": " << offered.text;
    }
    run("primary");
    if (auto done = job_done(); !done) return done;
    const View view = st().page.view();
    if (view.state != ViewState::Ready) {
      return ::testing::AssertionFailure()
             << "ended " << page_name(view.state) << ": " << view.text;
    }
    return ::testing::AssertionSuccess();
  }

  std::filesystem::path channel_root(const std::string& channel = "pre-alpha") {
    return engine::channel_root(core_->data_dir() / "client", channel);
  }

  // The world's build of pre-alpha, as published.
  static world::ChannelBuild pre_alpha() { return world::channel_builds()[0]; }
  static std::vector<world::BuildFile> files_of(const world::ChannelBuild& build) {
    return world::game_files(build, testsupport::read_file(QN_WORLD_CLIENT));
  }

  // Another build of pre-alpha, issued `issued_ago` before now and valid
  // for `valid_for` after that, over the one published.
  ::testing::AssertionResult publish(const world::ChannelBuild& build,
                                     const std::vector<world::BuildFile>& files,
                                     std::chrono::seconds issued_ago = std::chrono::seconds(0),
                                     std::chrono::hours valid_for = std::chrono::hours(24)) {
    const auto issued = std::chrono::system_clock::now() - issued_ago;
    const manifest::Manifest m = world::game_manifest(
        build, files, manifest::format_time(manifest::Instant::from_system(issued)),
        manifest::format_time(manifest::Instant::from_system(issued + valid_for)));
    manifest_ = m;
    if (auto done = world_->publish(m, files); !done) {
      return ::testing::AssertionFailure() << done.error();
    }
    return ::testing::AssertionSuccess();
  }
  // Build `number` of pre-alpha, version "0.4.<number>", with the world's
  // files.
  ::testing::AssertionResult publish_pre_alpha(std::uint64_t number,
                                               std::chrono::seconds issued_ago = {}) {
    world::ChannelBuild build = pre_alpha();
    build.build = number;
    build.version = "0.4." + std::to_string(number);
    return publish(build, files_of(build), issued_ago);
  }
  const manifest::Manifest& last_published() const { return manifest_; }

  // The world's build of pre-alpha, published again with one of its files
  // (data/paks/core.pak) claiming a petabyte: no disk has room for it.
  ::testing::AssertionResult publish_pre_alpha_claiming_a_petabyte() {
    const world::ChannelBuild build = pre_alpha();
    const std::vector<world::BuildFile> files = files_of(build);
    if (auto published = publish(build, files); !published) return published;
    manifest::Manifest m = last_published();
    const std::uint64_t petabyte = std::uint64_t{1} << 50;
    for (std::size_t i = 0; i < m.files.size(); ++i) {
      if (m.files.path(i) == "data/paks/core.pak") {
        m.total_size += petabyte - m.files.size_of(i);
        m.files.set_size(i, petabyte);
      }
    }
    if (auto done = world_->publish(m, files); !done) {
      return ::testing::AssertionFailure() << done.error();
    }
    return ::testing::AssertionSuccess();
  }

  // The download server's path of a file's content.
  static std::string blob_of(const manifest::Manifest& m, const std::string& path) {
    for (const manifest::FileView file : m.files) {
      if (file.path == path) return "/" + world::blob_path(*m.channel, file.sha256());
    }
    return "";
  }

  // Serves the content of the file at `path` of `m` at `bytes_per_second`
  // (0: as fast as the socket takes it), ranges honoured; its path on the
  // download server.
  std::string pace(const manifest::Manifest& m, const std::string& path,
                   std::uint64_t bytes_per_second) {
    std::string blob = blob_of(m, path);
    testserver::Script script;
    script.file = world_->published() / blob.substr(1);
    script.ranges = true;
    script.bytes_per_second = bytes_per_second;
    world_->downloads().script(blob, script);
    return blob;
  }

  // Waits for a report of the job's download sent once more than `bytes` of
  // `blob` are on their way: looked at on each report, so that a part file
  // then keeps something to resume from.
  bool downloading_past(const std::string& blob, std::uint64_t bytes) {
    return view_seen([&](const nlohmann::json& view) {
      return view["state"] == "downloading" && world_->downloads().bytes_sent(blob) > bytes;
    });
  }

  // Every "view" event so far, parsed.
  std::vector<nlohmann::json> views() {
    std::vector<nlohmann::json> out;
    for (const Emitted& e : core_->recorder().emitted()) {
      if (e.event == "view") out.push_back(nlohmann::json::parse(e.payload));
    }
    return out;
  }

  bool logged(std::string_view line) const {
    for (const std::string& message : core_->log_messages()) {
      if (message == line) return true;
    }
    return false;
  }

  // Whether a line that starts with `start` was logged.
  bool logged_starting(std::string_view start) const {
    for (const std::string& message : core_->log_messages()) {
      if (message.starts_with(start)) return true;
    }
    return false;
  }

 private:
  testsupport::TempFolder root_;
  std::unique_ptr<world::World> world_;
  std::optional<CoreFixture> core_;
  manifest::Manifest manifest_;
};

}  // namespace launcher::testing
