// The credential store against a real Secret Service: gnome-keyring on a
// private session bus, started by with-keyring.sh.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>

#include "gateway/credential_store.h"
#include "gateway/session_keeper.h"
#include "keyring_probe.h"
#include "platform/testsupport/thread_stacks.h"
#include "platform/thread.h"

namespace gateway {
namespace {

// An entry is named "session@" plus the gateway's address. The tests share one keyring, so those
// that write an entry also remove it.
constexpr const char* kLocal = "session@http://127.0.0.1:8080";
constexpr const char* kProduction = "session@https://api.quennith.invalid";

// A missing entry is a success holding nullopt, distinct from a failed read, and removing it
// succeeds too. No other test here uses this address.
TEST(KeyringTest, MissingEntryLoadsAsNoneAndDeletes) {
  CredentialStore store("session@http://localhost:1");
  auto loaded = store.load();
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, std::nullopt);
  auto removed = store.remove();
  EXPECT_TRUE(removed) << removed.error().message();
}

TEST(KeyringTest, TokenSurvivesARestartOfTheKeeper) {
  {
    // The scope ends this keeper before the next one is built, so the token can only come back
    // from the service.
    SessionKeeper keeper(std::make_unique<CredentialStore>(kLocal));
    ASSERT_TRUE(keeper.set_session("first-token"));
    ASSERT_TRUE(keeper.set_session("token \xE2\x82\xAC 2"));  // replaces, never adds
  }
  SessionKeeper restarted(std::make_unique<CredentialStore>(kLocal));
  ASSERT_TRUE(restarted.load_session());
  EXPECT_EQ(restarted.session_token(), "token \xE2\x82\xAC 2");
  // A single label shows that the second set_session replaced the first entry. It reads as the
  // account, a dot and the service.
  EXPECT_EQ(test::entry_labels("Quennith launcher", kLocal),
            std::vector<std::string>{"session@http://127.0.0.1:8080.Quennith launcher"});

  ASSERT_TRUE(restarted.forget_session());
  SessionKeeper after_sign_out(std::make_unique<CredentialStore>(kLocal));
  ASSERT_TRUE(after_sign_out.load_session());
  EXPECT_EQ(after_sign_out.session_token(), std::nullopt);
  // An entry with an empty secret would also load as nullopt, so the service itself is asked
  // whether the entry is gone.
  EXPECT_TRUE(test::entry_labels("Quennith launcher", kLocal).empty());
}

TEST(KeyringTest, EntriesArePerGatewayAddress) {
  CredentialStore local(kLocal);
  CredentialStore production(kProduction);
  CredentialStore legacy{std::string(kLegacySessionAccount)};
  ASSERT_TRUE(local.save("local-token"));
  ASSERT_TRUE(production.save("production-token"));
  // Neither save may appear under the legacy name.
  EXPECT_EQ(*legacy.load(), std::nullopt);
  EXPECT_EQ(*local.load(), "local-token");
  EXPECT_EQ(*production.load(), "production-token");

  ASSERT_TRUE(local.remove());
  EXPECT_EQ(*local.load(), std::nullopt);
  EXPECT_EQ(*production.load(), "production-token");
  ASSERT_TRUE(production.remove());
}

TEST(KeyringTest, AnEmptySecretLoadsAsNone) {
  CredentialStore store(kLocal);
  // Written through the backend under the store's own name, so save plays no part and load alone
  // decides what an empty secret means.
  ASSERT_TRUE(platform_credential_backend()->write(store.name(), ""));
  auto loaded = store.load();
  ASSERT_TRUE(loaded) << loaded.error().message();
  EXPECT_EQ(*loaded, std::nullopt);
  ASSERT_TRUE(store.remove());
}

TEST(KeyringTest, AStoppedServiceFailsWithinTheBound) {
  const char* pid_text = std::getenv("QN_TEST_KEYRING_PID");
  ASSERT_NE(pid_text, nullptr) << "run under with-keyring.sh";
  const pid_t daemon = static_cast<pid_t>(std::atol(pid_text));
  CredentialStore store(kLocal, platform_credential_backend(std::chrono::milliseconds(200)));
  ASSERT_TRUE(store.save("kept"));

  // A stopped daemon stays alive but mute, so both calls run into the 200 ms bound. Their results
  // are checked only after SIGCONT: a failed ASSERT returns at once and would leave the daemon
  // stopped for later tests.
  ASSERT_EQ(kill(daemon, SIGSTOP), 0);
  const auto loaded = store.load();
  const auto saved = store.save("other");
  ASSERT_EQ(kill(daemon, SIGCONT), 0);

  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(),
            "the credential store failed: reading the session from the Secret Service: no answer "
            "within 200 ms");
  ASSERT_FALSE(saved);
  // The connection recovers once the service answers again.
  EXPECT_EQ(*store.load(), "kept");
  ASSERT_TRUE(store.remove());
}

// Threads GLib starts for itself: its worker and D-Bus threads and its
// pools. They are none of the launcher's.
bool is_glibs_own(const std::string& name) {
  return name == "gmain" || name == "gdbus" || name.starts_with("pool");
}

TEST(KeyringTest, AnEraseRunsOnTheLaunchersThreadsOnly) {
  const char* pid_text = std::getenv("QN_TEST_KEYRING_PID");
  ASSERT_NE(pid_text, nullptr) << "run under with-keyring.sh";
  const pid_t daemon = static_cast<pid_t>(std::atol(pid_text));
  // The long bound keeps the erase waiting while its threads are inspected; one of 200 ms could
  // run out first.
  CredentialStore store(kLocal, platform_credential_backend(std::chrono::seconds(60)));
  ASSERT_TRUE(store.save("kept"));

  // With the service stopped, the erase waits for its answer: every thread
  // that serves it is there to be looked at.
  ASSERT_EQ(kill(daemon, SIGSTOP), 0);
  // Zero means the thread has not started yet, since no thread has that id; the loop below yields
  // until the real one is stored.
  std::atomic<pid_t> eraser{0};
  StoreResult erased;
  platform::Thread thread = platform::spawn_thread("erase", platform::kJobThreadStackBytes, [&] {
    eraser.store(static_cast<pid_t>(::syscall(SYS_gettid)));
    erased = store.remove();
  });
  while (eraser.load() == 0) std::this_thread::yield();
  const bool waiting = platform::testing::wait_until_waiting_for_io(eraser.load(), 60);
  // Taken after the wait and before SIGCONT: once the service answers, the erase can finish and
  // its threads be gone.
  const auto threads = platform::testing::thread_stacks();
  ASSERT_EQ(kill(daemon, SIGCONT), 0);
  // The thread writes erased, a plain local captured by reference, so it is read only after the
  // join.
  thread.join();
  ASSERT_TRUE(waiting);
  EXPECT_TRUE(erased) << erased.error().message();

  for (const auto& seen : threads) {
    // GLib picks the stack sizes of its own threads, so they are left out; a thread with any other
    // name must have the size passed to spawn_thread above.
    if (is_glibs_own(seen.name)) continue;
    EXPECT_EQ(seen.stack_bytes, platform::kJobThreadStackBytes) << seen.name;
  }
}

}  // namespace
}  // namespace gateway
