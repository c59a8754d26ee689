/*
 * Checks how SessionKeeper keeps its in-memory token, its credential store and its generation
 * number in step. ScriptedStore writes its calls and contents into a Script owned by the test, so
 * a case can switch on failures and inspect the store after the keeper has taken ownership of it;
 * GatedStore instead holds a call open, to show what other threads see meanwhile. The cases
 * establish that saving and forgetting take effect in memory even when the store fails, while a
 * failed load changes nothing. The generation ties a late sign-in to the session it was asked for.
 * The last cases cover MemoryStore by itself and behind a keeper.
 */
#include "gateway/session_keeper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <thread>
#include <vector>

namespace gateway {
namespace {

// A store that records every call and fails the ones it is told to, so the
// keeper's ordering can be seen from outside.
class ScriptedStore final : public SessionStore {
 public:
  // Lives outside the store because the keeper owns the store through a unique_ptr. Declare it
  // before the keeper, so that it is destroyed after it and the store's pointer stays valid.
  struct Script {
    std::vector<std::string> calls;
    std::optional<std::string> kept;
    bool fail_load = false;
    bool fail_save = false;
    bool fail_remove = false;
  };

  explicit ScriptedStore(Script* script) : script_(script) {}

  base::Result<std::optional<std::string>, StoreError> load() override {
    // Logged before the failure check, so `calls` also shows attempts that were refused.
    script_->calls.push_back("load");
    if (script_->fail_load) return base::fail(StoreError{"load refused"});
    return script_->kept;
  }
  StoreResult save(std::string_view token) override {
    script_->calls.push_back("save " + std::string(token));
    // A refused save returns before `kept` is touched, as a real store that failed would still
    // hold its old token.
    if (script_->fail_save) return base::fail(StoreError{"save refused"});
    script_->kept = std::string(token);
    return {};
  }
  StoreResult remove() override {
    script_->calls.push_back("remove");
    if (script_->fail_remove) return base::fail(StoreError{"remove refused"});
    script_->kept.reset();
    return {};
  }

 private:
  Script* script_;
};

TEST(SessionKeeperTest, StartsSignedOutAndLoadsTheKeptToken) {
  ScriptedStore::Script script;
  script.kept = "kept-token";
  SessionKeeper keeper(std::make_unique<ScriptedStore>(&script));
  // Building the keeper does not read the store; the kept token becomes current only through
  // load_session.
  EXPECT_EQ(keeper.session_token(), std::nullopt);
  EXPECT_TRUE(script.calls.empty());

  ASSERT_TRUE(keeper.load_session());
  EXPECT_EQ(keeper.session_token(), "kept-token");
}

TEST(SessionKeeperTest, FailedLoadLeavesTheCurrentTokenAlone) {
  ScriptedStore::Script script;
  SessionKeeper keeper(std::make_unique<ScriptedStore>(&script));
  ASSERT_TRUE(keeper.set_session("current"));
  // Switched on only after set_session, so there is a current token that the failed load could
  // wrongly clear.
  script.fail_load = true;
  const auto result = keeper.load_session();
  ASSERT_FALSE(result);
  // message() puts a fixed opening before the store's own text; `description`, used in later
  // tests, is that text alone.
  EXPECT_EQ(result.error().message(), "the credential store failed: load refused");
  EXPECT_EQ(keeper.session_token(), "current");
}

TEST(SessionKeeperTest, LoadOfAnEmptyStoreSignsOut) {
  ScriptedStore::Script script;
  SessionKeeper keeper(std::make_unique<ScriptedStore>(&script));
  ASSERT_TRUE(keeper.set_session("current"));
  // set_session has just saved "current" into the store as well, so it must be cleared here to
  // leave memory holding a token that the store lacks.
  script.kept.reset();
  ASSERT_TRUE(keeper.load_session());
  EXPECT_EQ(keeper.session_token(), std::nullopt);
}

TEST(SessionKeeperTest, FailedSaveKeepsTheNewTokenCurrentButNotStored) {
  ScriptedStore::Script script;
  script.kept = "older";
  script.fail_save = true;
  SessionKeeper keeper(std::make_unique<ScriptedStore>(&script));
  const auto result = keeper.set_session("newer");
  ASSERT_FALSE(result);
  EXPECT_EQ(keeper.session_token(), "newer");
  // The next start restores what the store held before.
  EXPECT_EQ(script.kept, "older");
}

TEST(SessionKeeperTest, FailedDeleteStillForgetsInMemory) {
  ScriptedStore::Script script;
  SessionKeeper keeper(std::make_unique<ScriptedStore>(&script));
  ASSERT_TRUE(keeper.set_session("token"));
  script.fail_remove = true;
  const auto result = keeper.forget_session();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().description, "remove refused");
  EXPECT_EQ(keeper.session_token(), std::nullopt);
  // The stored copy survives the failed delete, so a later load_session would make the token
  // current again; that is why the caller has to be told of the failure.
  EXPECT_EQ(script.kept, "token");
}

TEST(SessionKeeperTest, ForgetIfCurrentTouchesTheStoreOnlyForTheSameToken) {
  ScriptedStore::Script script;
  SessionKeeper keeper(std::make_unique<ScriptedStore>(&script));

  // No current token: nothing happens.
  EXPECT_EQ(keeper.forget_session_if_current("sent"), std::nullopt);
  EXPECT_TRUE(script.calls.empty());

  // A newer sign-in replaced the token that was sent.
  ASSERT_TRUE(keeper.set_session("newer"));
  // Drops the "save newer" entry, so that the empty check below speaks only of the forget calls.
  script.calls.clear();
  EXPECT_EQ(keeper.forget_session_if_current("sent"), std::nullopt);
  // A prefix and a trailing space are near misses: the whole token has to match, not just its
  // beginning.
  EXPECT_EQ(keeper.forget_session_if_current("newe"), std::nullopt);
  EXPECT_EQ(keeper.forget_session_if_current("newer "), std::nullopt);
  EXPECT_TRUE(script.calls.empty());
  EXPECT_EQ(keeper.session_token(), "newer");
  EXPECT_EQ(script.kept, "newer");

  const auto forgotten = keeper.forget_session_if_current("newer");
  // The result has two layers: the outer optional says whether the token was the current one, and
  // the inner result says whether the store removed it.
  ASSERT_TRUE(forgotten.has_value());
  EXPECT_TRUE(*forgotten);
  EXPECT_EQ(script.calls, std::vector<std::string>{"remove"});
  EXPECT_EQ(keeper.session_token(), std::nullopt);
}

TEST(SessionKeeperTest, ForgetIfCurrentReportsAFailedDelete) {
  ScriptedStore::Script script;
  script.fail_remove = true;
  SessionKeeper keeper(std::make_unique<ScriptedStore>(&script));
  ASSERT_TRUE(keeper.set_session("token"));
  const auto forgotten = keeper.forget_session_if_current("token");
  ASSERT_TRUE(forgotten.has_value());
  ASSERT_FALSE(*forgotten);
  EXPECT_EQ(forgotten->error().description, "remove refused");
  EXPECT_EQ(keeper.session_token(), std::nullopt);
}

// A store that holds every call open until told to go on, to show that a
// reader waits for the store call of a change.
class GatedStore final : public SessionStore {
 public:
  // Public so that the test can wait for `entered` and set `release` itself; both flags are
  // guarded by this mutex.
  std::mutex mutex;
  std::condition_variable changed;
  bool entered = false;
  bool release = false;

  base::Result<std::optional<std::string>, StoreError> load() override {
    gate();
    return std::optional<std::string>();
  }
  StoreResult save(std::string_view) override {
    gate();
    return {};
  }
  StoreResult remove() override {
    gate();
    return {};
  }

 private:
  // Announces that a call has begun, then blocks until the test sets `release`. The predicate
  // covers spurious wake-ups, and since `release` is never reset, later calls pass straight
  // through.
  void gate() {
    std::unique_lock lock(mutex);
    entered = true;
    changed.notify_all();
    changed.wait(lock, [this] { return release; });
  }
};

TEST(SessionKeeperTest, ReaderSeesAChangeOnlyAfterItsStoreCallEnded) {
  auto owned = std::make_unique<GatedStore>();
  // Taken before the move, because `owned` is empty afterwards; the pointer is good for as long as
  // the keeper lives.
  GatedStore* store = owned.get();
  SessionKeeper keeper(std::move(owned));

  std::thread writer([&] { (void)keeper.set_session("new"); });
  {
    // Waits until the save is really under way. Without this the reader could run before the
    // writer and see the old state for a harmless reason.
    std::unique_lock lock(store->mutex);
    store->changed.wait(lock, [&] { return store->entered; });
  }
  // A value the keeper never returns, to tell an unwritten result from a signed-out one. It needs
  // no lock, as the main thread reads it only after the join, whereas `read_done` is read while
  // the reader runs and so is atomic.
  std::optional<std::string> seen = "unset";
  std::atomic<bool> read_done = false;
  std::thread reader([&] {
    seen = keeper.session_token();
    read_done = true;
  });
  // The reader is blocked on the keeper's lock while the save runs.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // A reader that is slow to start also leaves this false, so a loaded machine cannot make the
  // check fail wrongly.
  EXPECT_FALSE(read_done);
  {
    // Set under the mutex so that the writer cannot test the flag, miss the change and then go to
    // sleep after the notification.
    std::lock_guard lock(store->mutex);
    store->release = true;
  }
  store->changed.notify_all();
  writer.join();
  reader.join();
  EXPECT_EQ(seen, "new");
}

TEST(SessionKeeperTest, EveryChangeOfTheSessionRaisesTheGeneration) {
  ScriptedStore::Script script;
  script.kept = "kept";
  SessionKeeper keeper(std::make_unique<ScriptedStore>(&script));
  std::uint64_t seen = keeper.generation();
  // Each call also moves the baseline, so it reports only what happened since the previous call;
  // skipping one would let an earlier change count for the next step.
  auto raised = [&] {
    const bool moved = keeper.generation() != seen;
    seen = keeper.generation();
    return moved;
  };
  ASSERT_TRUE(keeper.load_session());
  EXPECT_TRUE(raised());
  ASSERT_TRUE(keeper.set_session("a"));
  EXPECT_TRUE(raised());
  EXPECT_FALSE(keeper.forget_session_if_current("b"));
  EXPECT_FALSE(raised());
  // This tests the outer optional only, so it says that the token matched, not that the removal
  // worked.
  EXPECT_TRUE(keeper.forget_session_if_current("a"));
  EXPECT_TRUE(raised());
  // Signing out with nothing kept is still a change of the player's session.
  ASSERT_TRUE(keeper.forget_session());
  EXPECT_TRUE(raised());
  // The same token again is another session.
  ASSERT_TRUE(keeper.set_session("a"));
  EXPECT_TRUE(raised());
  EXPECT_EQ(keeper.session_token(), "a");
  (void)raised();
  // A failed load changes no token, so the generation must stand still as well.
  script.fail_load = true;
  EXPECT_FALSE(keeper.load_session());
  EXPECT_FALSE(raised());
}

TEST(SessionKeeperTest, AGrantForASessionThatEndedMeanwhileIsDropped) {
  ScriptedStore::Script script;
  SessionKeeper keeper(std::make_unique<ScriptedStore>(&script));
  // Stands for the moment a sign-in is started. The forget that follows moves the generation on,
  // so the grant arriving with the old number must be refused.
  const std::uint64_t asked = keeper.generation();
  ASSERT_TRUE(keeper.forget_session());
  EXPECT_FALSE(keeper.set_session_if("granted", asked));
  EXPECT_EQ(keeper.session_token(), std::nullopt);
  // No save appears, so the refused token never reached the store, where the next start would have
  // picked it up.
  EXPECT_EQ(script.calls, (std::vector<std::string>{"remove"}));

  auto kept = keeper.set_session_if("granted", keeper.generation());
  ASSERT_TRUE(kept);
  EXPECT_TRUE(*kept);
  EXPECT_EQ(keeper.session_token(), "granted");
}

TEST(MemoryStoreTest, KeepsReplacesAndForgets) {
  MemoryStore store;
  // An empty store is a successful load without a value, not an error, and removing from it
  // succeeds too.
  EXPECT_EQ(*store.load(), std::nullopt);
  ASSERT_TRUE(store.remove());
  ASSERT_TRUE(store.save("a"));
  ASSERT_TRUE(store.save("b"));
  EXPECT_EQ(*store.load(), "b");
  ASSERT_TRUE(store.remove());
  EXPECT_EQ(*store.load(), std::nullopt);
}

TEST(MemoryStoreTest, WithoutAGatewayTheSessionIsGoneAfterARestart) {
  {
    SessionKeeper keeper(std::make_unique<MemoryStore>());
    ASSERT_TRUE(keeper.set_session("token"));
  }
  // A new store stands for the new process. The load succeeds and finds nothing, so the restarted
  // keeper is signed out without an error.
  SessionKeeper restarted(std::make_unique<MemoryStore>());
  ASSERT_TRUE(restarted.load_session());
  EXPECT_EQ(restarted.session_token(), std::nullopt);
}

}  // namespace
}  // namespace gateway
