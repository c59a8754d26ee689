// A locked keyring must not read as an empty one: the session would be
// lost. A binary of its own, since nothing unlocks the keyring again without
// a prompt.

#include <gtest/gtest.h>

#include "gateway/credential_store.h"
#include "gateway/session_keeper.h"
#include "keyring_probe.h"

namespace gateway {
namespace {

constexpr const char* kLocal = "session@http://127.0.0.1:8080";

TEST(KeyringLockedTest, LockedKeyringIsNotReadAsSignedOut) {
  CredentialStore store(kLocal);
  ASSERT_TRUE(store.save("kept-while-locked"));
  test::lock_default_collection();

  SessionKeeper keeper(std::make_unique<CredentialStore>(kLocal));
  EXPECT_FALSE(keeper.set_session("current"));  // not kept, but current
  const auto loaded = keeper.load_session();
  ASSERT_FALSE(loaded);
  EXPECT_EQ(loaded.error().message(),
            "the credential store failed: reading the session from the Secret Service: the "
            "keyring is locked");
  EXPECT_EQ(keeper.session_token(), "current");
  EXPECT_FALSE(store.remove());

  // Also for an entry that was never written: a locked keyring cannot say
  // what it holds.
  CredentialStore never_written("session@http://localhost:9");
  const auto unknown = never_written.load();
  ASSERT_FALSE(unknown);
  EXPECT_TRUE(unknown.error().message().ends_with("the keyring is locked"));
}

}  // namespace
}  // namespace gateway
