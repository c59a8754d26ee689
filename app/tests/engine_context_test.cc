/*
 * Checks how the launcher turns its environment, settings and gateway into the engine's
 * configuration, and that the install worker arrives at the same one. The first tests call
 * engine_config through config_with, whose map of variables keeps the real environment out. The
 * tests of engine_context go through a Shared, whose settings are read anew at each call. Another
 * test lays a signed build on disk and breaks it step by step to see when installed_version stops
 * answering. The last one passes a configuration through the worker's request encoding and
 * compares both ends with expect_same_config.
 */
#include "launcher/install/engine_context.h"

#include <gtest/gtest.h>

#include "engine/bandwidth.h"
#include "engine/check.h"
#include "engine/hash.h"
#include "engine/layout.h"
#include "gateway/session_store.h"
#include "install_worker/client.h"
#include "install_worker/job.h"
#include "launcher/top/shared.h"
#include "manifest/canonical.h"
#include "manifest/time.h"
#include "platform/testsupport/map_environment.h"
#include "system/computer.h"
#include "testsigner/testsigner.h"
#include "testsupport/temp_folder.h"

namespace launcher {
namespace {

using testsupport::TempFolder;

// The tests use this gateway for its download address rule. An address that cannot be used gives
// null instead of a failure here.
std::shared_ptr<const gateway::Gateway> local_gateway() {
  auto made = gateway::new_gateway("http://127.0.0.1:9/");
  if (!made) return nullptr;
  return std::make_shared<const gateway::Gateway>(std::move(made).value());
}

std::shared_ptr<Shared> shared_with(const std::filesystem::path& data, LauncherSettings settings) {
  // Reading settings.bandwidth_limit beside std::move(settings) is sound: the move is only a cast
  // here, and the settings are moved from inside make_shared, after all the arguments are
  // evaluated.
  return std::make_shared<Shared>(
      data, std::make_unique<gateway::MemoryStore>(), make_limiter(settings.bandwidth_limit),
      std::make_unique<qn::system::LinuxComputer>(qn::system::LinuxPlaces{}), std::move(settings),
      nullptr);
}

base::Result<engine::EngineConfig, std::string> config_with(
    const std::filesystem::path& data, const LauncherSettings& settings,
    std::map<std::string, std::string> variables,
    const std::shared_ptr<const gateway::Gateway>& gw = nullptr) {
  return engine_config(data, settings, gw, platform::MapEnvironment(std::move(variables)));
}

TEST(EngineConfig, BuiltInValuesWithoutEnvironmentOrSettings) {
  TempFolder data;
  auto config = config_with(data.path(), default_settings(), {});
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->download_base.href(), built_in_download_base());
  EXPECT_EQ(config->download_base.scheme(), "https");
  EXPECT_FALSE(engine::is_plain_local_base(config->download_base));
  EXPECT_EQ(config->version.text(), "0.1.1");
  EXPECT_EQ(config->data_dir, data.path());
  // With no folder in the settings, the install folder is "client" under the data folder.
  EXPECT_EQ(config->install_dir, data.path() / "client");
  ASSERT_EQ(config->trusted_keys.size(), 1u);
  EXPECT_EQ(config->trusted_keys[0].id, "730F866332FFC771");
  // Asserted first because the next line reads through the optional.
  ASSERT_TRUE(config->earliest_issued_at);
  EXPECT_EQ(manifest::format_time(*config->earliest_issued_at), "2026-09-30T17:48:56Z");
  EXPECT_EQ(config->address_rule, nullptr);
}

TEST(EngineConfig, DownloadBaseFromTheEnvironmentThenTheSetting) {
  TempFolder data;
  LauncherSettings settings = default_settings();
  settings.dl_base = "http://localhost:9000/from-settings";
  settings.install_dir = "/games/quennith";

  // Both sources are set, so this shows that the variable wins over the setting.
  auto local = config_with(data.path(), settings, {{"QN_DL_BASE", "http://127.0.0.1:8080/builds"}});
  ASSERT_TRUE(local) << local.error();
  // The base gains a final slash. Joining a relative address to a base without one replaces the
  // last segment, so "builds" would be lost.
  EXPECT_EQ(local->download_base.href(), "http://127.0.0.1:8080/builds/");
  EXPECT_TRUE(engine::is_plain_local_base(local->download_base));
  EXPECT_EQ(local->install_dir, "/games/quennith");
  EXPECT_EQ(engine::manifest_url(*local, "dev")->href(),
            "http://127.0.0.1:8080/builds/client/dev/manifest.json");

  auto from_setting = config_with(data.path(), settings, {});
  ASSERT_TRUE(from_setting) << from_setting.error();
  EXPECT_EQ(from_setting->download_base.href(), "http://localhost:9000/from-settings/");

  auto query = config_with(data.path(), settings, {{"QN_DL_BASE", "https://h.example/b?k=1"}});
  ASSERT_TRUE(query) << query.error();
  // The slash goes at the end of the path, before the query, so it cannot be made by appending to
  // the text.
  EXPECT_EQ(query->download_base.href(), "https://h.example/b/?k=1");
}

TEST(EngineConfig, AnUnreadableBaseIsTheOneFailure) {
  TempFolder data;
  LauncherSettings settings = default_settings();
  // The setting is a good address, so the failure shows that a bad variable is reported and not
  // passed over in favour of the setting.
  settings.dl_base = "https://fine.example/";
  auto bad = config_with(data.path(), settings, {{"QN_DL_BASE", "not an address"}});
  ASSERT_FALSE(bad);
  // The parser's own message is fetched here, so the test does not depend on its wording.
  EXPECT_EQ(bad.error(), "bad download address not an address: " +
                             std::string(url::parse("not an address").error().message()));
  // Set but empty still counts, and is no address either.
  auto empty = config_with(data.path(), settings, {{"QN_DL_BASE", ""}});
  ASSERT_FALSE(empty);
  EXPECT_EQ(empty.error().rfind("bad download address : ", 0), 0u);
}

TEST(EngineConfig, AGatewayBringsItsDownloadAddressRule) {
  TempFolder data;
  auto config = config_with(data.path(), default_settings(), {}, local_gateway());
  ASSERT_TRUE(config) << config.error();
  ASSERT_NE(config->address_rule, nullptr);
  // The gateway is on port 9 and this address on 8080, so the rule does not ask for the same port.
  // The other host is refused although it uses https.
  EXPECT_TRUE(config->address_rule->allows(*url::parse("http://127.0.0.1:8080/blobs/x")));
  EXPECT_FALSE(config->address_rule->allows(*url::parse("https://elsewhere.example/blobs/x")));
}

TEST(EngineContext, SharesTheOneLimiterAndReadsTheSettingsOfNow) {
  LauncherSettings settings = default_settings();
  settings.channel = "test";
  TempFolder data;
  auto shared = shared_with(data.path(), settings);
  auto config = engine_context(*shared, platform::MapEnvironment());
  ASSERT_TRUE(config) << config.error();
  ASSERT_NE(shared->settings.limiter(), nullptr);
  // Compares the pointers, not the caps: downloads must pace against the same limiter object that
  // the settings hold.
  EXPECT_EQ(config->downloader.limiter, shared->settings.limiter());
  EXPECT_EQ(config->data_dir, data.path());
  EXPECT_EQ(current_channel(shared->settings), "test");

  // Changes the settings after a configuration was made. The next call must show the new folder,
  // so nothing may be cached between calls.
  shared->settings.change_settings([](LauncherSettings& s) {
    s.channel = "dev";
    s.install_dir = "/elsewhere";
  });
  EXPECT_EQ(current_channel(shared->settings), "dev");
  EXPECT_EQ(engine_context(*shared, platform::MapEnvironment())->install_dir, "/elsewhere");
}

TEST(InstalledVersion, TheCompleteBuildsVersionOrNone) {
  TempFolder data;
  auto config = config_with(data.path(), default_settings(), {});
  ASSERT_TRUE(config);
  const auto signer = testsigner::KeyPair::generate();
  // Replaces the built-in key with one whose private half the test holds, as it has to sign the
  // manifest itself.
  config->trusted_keys = *manifest::trusted_keys({signer.public_key_text()});
  EXPECT_EQ(installed_version(*config, "dev"), std::nullopt);

  const std::string game = "game bytes";
  manifest::Manifest m;
  m.schema = 1;
  m.product = "quennith-client";
  m.channel = "dev";
  m.build = 12;
  m.version = "0.4.2-pre (build 12)";
  m.commit = "9f2c1ab";
  m.config = "Shipping";
  m.issued_at = "2026-12-01T00:00:00Z";
  m.expires_at = "2036-01-01T00:00:00Z";
  m.min_launcher = "0.1.0";
  m.exe = "game";
  m.blob_base = "blobs/";
  // Size and hash come from the very bytes written below, and total_size is the sum over this
  // single file.
  m.files = {{"game", game.size(), engine::Sha256::hex_of(game)}};
  m.total_size = game.size();
  // The signature covers these exact bytes, so the same string must be signed and saved;
  // formatting the manifest again could break the match.
  const std::string text = manifest::canonical_json(m);
  const auto root = engine::channel_root(config->install_dir, "dev");
  std::filesystem::create_directories(engine::build_dir(root, 12));
  std::filesystem::create_directories(engine::manifests_dir(root));
  testsupport::write_file(engine::build_dir(root, 12) / "game", game);
  testsupport::write_file(engine::saved_signature_path(root, 12), signer.sign(text));
  testsupport::write_file(engine::saved_manifest_path(root, 12), text);
  // "current" holds the number of the build in use, which leads to build folder 12 and to its
  // saved manifest and signature.
  testsupport::write_file(root / "current", "12\n");
  EXPECT_EQ(installed_version(*config, "dev"), "0.4.2-pre (build 12)");

  testsupport::write_file(root / "current", "twelve\n");
  EXPECT_EQ(installed_version(*config, "dev"), std::nullopt);
  // Restores the good number, so the next result can come only from the missing game file.
  testsupport::write_file(root / "current", "12\n");
  std::filesystem::remove(engine::build_dir(root, 12) / "game");
  EXPECT_EQ(installed_version(*config, "dev"), std::nullopt);
}

// The engine configuration the install worker makes from the request it is
// sent, against the launcher's own, field by field. The members are taken
// apart by position, so a field added to the configuration or its
// downloader stops this test from building until it is compared here (and
// sent to the worker).
void expect_same_agent(const http::AgentOptions& worker, const http::AgentOptions& launcher) {
  // These fields are compared by name, so a field added to AgentOptions does not stop the build as
  // one in the configuration does. It has to be added here by hand.
  EXPECT_EQ(worker.user_agent, launcher.user_agent);
  EXPECT_EQ(worker.timeouts.connect, launcher.timeouts.connect);
  EXPECT_EQ(worker.timeouts.head, launcher.timeouts.head);
  EXPECT_EQ(worker.timeouts.body, launcher.timeouts.body);
  EXPECT_EQ(worker.timeouts.total, launcher.timeouts.total);
  EXPECT_EQ(worker.proxy, launcher.proxy);
  EXPECT_EQ(worker.max_body, launcher.max_body);
  EXPECT_EQ(worker.receive_buffer, launcher.receive_buffer);
  EXPECT_EQ(worker.socket_receive_buffer, launcher.socket_receive_buffer);
  EXPECT_EQ(worker.ca_file, launcher.ca_file);
}

void expect_same_config(const engine::EngineConfig& worker, const engine::EngineConfig& launcher,
                        const std::atomic<bool>& worker_stop) {
  // A structured binding needs exactly one name per member, in the order of declaration. That is
  // what makes a new member a build error.
  const auto& [base, version, data_dir, install_dir, keys, earliest, rule, downloader] = worker;
  const auto& [l_base, l_version, l_data_dir, l_install_dir, l_keys, l_earliest, l_rule,
               l_downloader] = launcher;
  EXPECT_EQ(base.href(), l_base.href());
  EXPECT_EQ(version.text(), l_version.text());
  EXPECT_EQ(data_dir, l_data_dir);
  EXPECT_EQ(install_dir, l_install_dir);
  EXPECT_EQ(keys, l_keys);
  EXPECT_EQ(earliest, l_earliest);
  // The rule is the gateway's, judged the same way on either side.
  ASSERT_EQ(rule == nullptr, l_rule == nullptr);
  if (rule) {
    // Two rule objects cannot be compared directly, so both judge the same addresses. Only
    // agreement is checked, not which answer is right.
    for (const char* address :
         {"http://127.0.0.1:8080/blobs/x", "https://elsewhere.example/blobs/x",
          "https://dl.quennith.example/b", "http://127.0.0.1:9/manifest.json"}) {
      EXPECT_EQ(rule->allows(*url::parse(address)), l_rule->allows(*url::parse(address)))
          << address;
    }
  }
  const auto& [agent, limiter, quiet_limit, quiet_minimum_bytes, chunk_wait, clock,
               small_fetch_limit, stop, uncapped_read_ahead_chunks, cap_sharers] = downloader;
  const auto& [l_agent, l_limiter, l_quiet_limit, l_quiet_minimum_bytes, l_chunk_wait, l_clock,
               l_small_fetch_limit, l_stop, l_uncapped_read_ahead_chunks, l_cap_sharers] =
      l_downloader;
  expect_same_agent(agent.options(), l_agent.options());
  // The worker paces with a limiter of its own that counts into the
  // launcher's, at the launcher's cap.
  ASSERT_EQ(limiter == nullptr, l_limiter == nullptr);
  if (limiter) {
    EXPECT_EQ(limiter->limit(), l_limiter->limit());
  }
  EXPECT_EQ(quiet_limit, l_quiet_limit);
  EXPECT_EQ(quiet_minimum_bytes, l_quiet_minimum_bytes);
  EXPECT_EQ(chunk_wait, l_chunk_wait);
  EXPECT_EQ(clock, l_clock);
  EXPECT_EQ(small_fetch_limit, l_small_fetch_limit);
  // Each side's stop is its own: the worker's is raised by the launcher's
  // stop frame.
  EXPECT_EQ(stop, &worker_stop);
  EXPECT_NE(l_stop, nullptr);
  EXPECT_EQ(uncapped_read_ahead_chunks, l_uncapped_read_ahead_chunks);
  // The engine sets the share itself for each batch of downloads.
  EXPECT_EQ(cap_sharers, l_cap_sharers);
}

TEST(EngineContext, TheWorkerMakesTheLaunchersConfigurationFieldByField) {
  struct Case {
    const char* name = "";
    const char* base = "";
    bool gateway = false;
    std::uint64_t cap = 0;
    std::optional<std::string> install_dir;
  };
  // The two cases take opposite sides of each optional part: a gateway or none, a cap of 512 *
  // 1024 = 524288 or 0 for none, the default folder or a chosen one.
  for (const Case& c : {Case{"local, gateway, cap", "http://127.0.0.1:8080/builds", true,
                             std::uint64_t{512} * 1024, std::nullopt},
                        Case{"remote, no gateway, no cap", "https://dl.example/q/", false, 0,
                             std::string("/games/quennith")}}) {
    // The comparisons fail inside shared helpers, so the trace is what tells which case was
    // running.
    SCOPED_TRACE(c.name);
    TempFolder data;
    LauncherSettings settings = default_settings();
    settings.bandwidth_limit = c.cap;
    settings.install_dir = c.install_dir;
    const std::shared_ptr<const gateway::Gateway> gw = c.gateway ? local_gateway() : nullptr;
    auto shared = std::make_shared<Shared>(
        data.path(), std::make_unique<gateway::MemoryStore>(),
        make_limiter(settings.bandwidth_limit),
        std::make_unique<qn::system::LinuxComputer>(qn::system::LinuxPlaces{}), settings, gw);
    auto launcher = engine_context(
        *shared,
        platform::MapEnvironment(std::map<std::string, std::string>{{"QN_DL_BASE", c.base}}));
    ASSERT_TRUE(launcher) << launcher.error();
    const install_worker::WorkerRequest request = install_worker::worker_request(
        install_worker::WorkerJob::Repair, *launcher, "pre-alpha", std::nullopt);
    // Encoding and decoding is the point of the test: a value that the request does not carry
    // shows up as a difference in the worker's configuration.
    auto sent = install_worker::decode_request(install_worker::encode_request(request));
    ASSERT_TRUE(sent) << sent.error();
    // The worker's configuration keeps a pointer to this flag, so it is declared first and
    // outlives it.
    std::atomic<bool> stop{false};
    // The limiter is built from the decoded cap, so comparing the limits also proves that the cap
    // survived the request.
    auto worker = install_worker::worker_config(
        *sent, std::make_shared<engine::BandwidthLimiter>(sent->download_cap), stop);
    ASSERT_TRUE(worker) << worker.error().message();
    expect_same_config(*worker, *launcher, stop);
  }
}

}  // namespace
}  // namespace launcher
