// The platform-independent half of the credential store: naming and the
// secret size limit, checked with a backend that records what reaches it.

#include "gateway/credential_store.h"

#include <gtest/gtest.h>

#include <map>

#include "gateway/gateway.h"
#include "gateway/session_keeper.h"
#include "test_hosts.h"

namespace gateway {
namespace {

class RecordingBackend final : public CredentialBackend {
 public:
  std::map<std::string, std::string>* entries;
  int* calls;

  RecordingBackend(std::map<std::string, std::string>* e, int* c) : entries(e), calls(c) {}

  base::Result<std::optional<std::string>, StoreError> read(const CredentialName& name) override {
    ++*calls;
    auto it = entries->find(name.target_name());
    if (it == entries->end()) return std::optional<std::string>();
    return std::optional<std::string>(it->second);
  }
  StoreResult write(const CredentialName& name, std::string_view secret) override {
    ++*calls;
    (*entries)[name.target_name()] = std::string(secret);
    return {};
  }
  StoreResult erase(const CredentialName& name) override {
    ++*calls;
    entries->erase(name.target_name());
    return {};
  }
};

struct Fixture {
  std::map<std::string, std::string> entries;
  int calls = 0;
  CredentialStore store(std::string account = "session@http://127.0.0.1:8080") {
    return CredentialStore(std::move(account),
                           std::make_unique<RecordingBackend>(&entries, &calls));
  }
};

TEST(CredentialStoreTest, EntryIsNamedByAccountAndService) {
  EXPECT_EQ(session_account("http://127.0.0.1:8080/"), "session@http://127.0.0.1:8080");
  EXPECT_EQ(session_account("https://api.example.test///"), "session@https://api.example.test");
  Fixture f;
  const auto store = f.store();
  EXPECT_EQ(store.name().service, "Quennith launcher");
  EXPECT_EQ(store.name().account, "session@http://127.0.0.1:8080");
  EXPECT_EQ(store.name().target_name(), "session@http://127.0.0.1:8080.Quennith launcher");
  EXPECT_EQ(f.store(std::string(kLegacySessionAccount)).name().target_name(),
            "session.Quennith launcher");
}

TEST(CredentialStoreTest, LocalGatewayGetsItsOwnEntry) {
  GatewayOptions options;
  options.hosts = test::hosts();
  auto gateway = new_gateway("http://127.0.0.1:8080/", options);
  ASSERT_TRUE(gateway);
  auto store = session_store_for(&*gateway);
  auto* credential = dynamic_cast<CredentialStore*>(store.get());
  ASSERT_NE(credential, nullptr);
  EXPECT_EQ(credential->name().target_name(), "session@http://127.0.0.1:8080.Quennith launcher");

  auto production = new_gateway("https://api.gw.test/", options);
  ASSERT_TRUE(production);
  store = session_store_for(&*production);
  // Checked before use: a store of another kind fails the test, not the program.
  credential = dynamic_cast<CredentialStore*>(store.get());
  ASSERT_NE(credential, nullptr);
  EXPECT_EQ(credential->name().account, "session@https://api.gw.test");

  EXPECT_NE(dynamic_cast<MemoryStore*>(session_store_for(nullptr).get()), nullptr);
}

TEST(CredentialStoreTest, TokensOverTheLimitNeverReachTheBackend) {
  struct Case {
    std::string token;
    bool kept;
  };
  const std::string four_bytes_two_units = "\xF0\x9F\x98\x80";  // U+1F600
  const std::string three_bytes_one_unit = "\xE2\x82\xAC";      // U+20AC
  std::string at_limit_astral;
  for (int i = 0; i < 640; ++i) at_limit_astral += four_bytes_two_units;
  std::string bmp_at_limit;
  for (int i = 0; i < 1280; ++i) bmp_at_limit += three_bytes_one_unit;
  const Case cases[] = {
      {std::string(1280, 'a'), true},
      {std::string(1281, 'a'), false},
      {at_limit_astral, true},                  // 2,560 UTF-8 bytes, 1,280 units
      {at_limit_astral + "a", false},           // 1,281 units
      {bmp_at_limit, true},                     // 3,840 UTF-8 bytes, 1,280 units
      {std::string("abc\xFF", 4), false},       // not UTF-8
      {std::string("\xED\xA0\x80", 3), false},  // an encoded surrogate
      {std::string("\xC0\xAF", 2), false},      // overlong
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.token.size());
    Fixture f;
    auto store = f.store();
    const auto saved = store.save(c.token);
    EXPECT_EQ(bool(saved), c.kept);
    EXPECT_EQ(f.calls, c.kept ? 1 : 0);
    if (!saved) {
      // The description names the limit, never the token.
      EXPECT_EQ(saved.error().message().find(c.token), std::string::npos);
    }
  }
}

TEST(CredentialStoreTest, EmptyOrUnreadableSecretsAreHandled) {
  Fixture f;
  auto store = f.store();
  f.entries[store.name().target_name()] = "";
  EXPECT_EQ(*store.load(), std::nullopt);
  f.entries[store.name().target_name()] = std::string("\xFE\xFF", 2);
  EXPECT_FALSE(store.load());
  f.entries[store.name().target_name()] = "token";
  EXPECT_EQ(*store.load(), "token");
  ASSERT_TRUE(store.remove());
  EXPECT_EQ(*store.load(), std::nullopt);
}

TEST(CredentialStoreTest, KeeperKeepsALongTokenCurrentWhenTheStoreRefusesIt) {
  Fixture f;
  SessionKeeper keeper(std::make_unique<CredentialStore>(f.store()));
  const std::string token(1281, 't');
  const auto result = keeper.set_session(token);
  ASSERT_FALSE(result);
  EXPECT_EQ(keeper.session_token(), token);
  EXPECT_TRUE(f.entries.empty());
}

}  // namespace
}  // namespace gateway
