// The credential store when no Secret Service answers: it fails, promptly,
// and never falls back to anything else. Run with a session bus address that
// leads nowhere.

#include <gtest/gtest.h>

#include "gateway/credential_store.h"
#include "gateway/session_keeper.h"

namespace gateway {
namespace {

TEST(KeyringAbsentTest, EveryOperationFails) {
  CredentialStore store("session@http://127.0.0.1:8080");
  const auto loaded = store.load();
  ASSERT_FALSE(loaded);
  EXPECT_TRUE(loaded.error().message().starts_with(
      "the credential store failed: reading the session from the Secret Service: "))
      << loaded.error().message();
  EXPECT_FALSE(store.save("token"));
  EXPECT_FALSE(store.remove());
}

TEST(KeyringAbsentTest, KeeperStillHoldsTheSessionForThisRun) {
  SessionKeeper keeper(std::make_unique<CredentialStore>("session@http://127.0.0.1:8080"));
  EXPECT_FALSE(keeper.load_session());
  EXPECT_EQ(keeper.session_token(), std::nullopt);
  EXPECT_FALSE(keeper.set_session("token"));
  EXPECT_EQ(keeper.session_token(), "token");
  EXPECT_FALSE(keeper.forget_session());
  EXPECT_EQ(keeper.session_token(), std::nullopt);
}

}  // namespace
}  // namespace gateway
