// The App's life in this process, under Xvfb: requests from other threads,
// the exit code, and what the handle answers once the loop has ended.

#include "shell/app.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "embedded/launcher_page.h"
#include "wait_until.h"
#include "xvfb.h"

namespace shell {
namespace {

class DisplayEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    server_ = std::make_unique<xvfb::Server>();
    ASSERT_TRUE(server_->running()) << server_->error();
  }
  void TearDown() override { server_.reset(); }

 private:
  std::unique_ptr<xvfb::Server> server_;
};

const auto* const kDisplay = ::testing::AddGlobalTestEnvironment(new DisplayEnvironment);

void no_commands(std::string_view, std::string_view, Responder responder) {
  responder.not_found();
}

TEST(App, ExitFromAWorkerThreadEndsTheLoopWithItsCode) {
  auto app = App::create(build_app_context(embedded::launcher_page()), no_commands);
  ASSERT_TRUE(app) << app.error();
  AppHandle handle = (*app)->handle();
  std::thread worker([handle] {
    EXPECT_TRUE(handle.emit("view", R"({"state":"checking"})"));
    EXPECT_EQ(handle.emit("bad name", "{}").error(), "invalid event name `bad name`");
    EXPECT_EQ(handle.emit("view", "{oops").error(), "the payload of event view is not JSON");
    EXPECT_EQ(handle.emit("view", "\"\xff\"").error(), "the payload of event view is not JSON");
    EXPECT_TRUE(handle.minimize_main());
    EXPECT_TRUE(handle.exit(7));
  });
  EXPECT_EQ((*app)->run(), 7);
  worker.join();
  EXPECT_EQ(handle.emit("view", "{}").error(), "the window is closed");
  EXPECT_FALSE(handle.exit(1));
}

// window.close() is the web's own way to a window operation; the page holds
// no grant for one, so its window stays open until the program ends it.
TEST(App, ThePageCannotCloseItsWindow) {
  ShellContext context = build_app_context(embedded::launcher_page());
  context.page_interface_scripts.emplace_back(R"(addEventListener("load", () => {
    window.close();
    quennith.core.invoke("closed");
  });)");
  std::thread ender;
  auto app = App::create(std::move(context),
                         [&](std::string_view name, std::string_view, Responder responder) {
                           if (name != "closed") return responder.not_found();
                           ender = std::thread([handle = responder.app()] {
                             std::this_thread::sleep_for(std::chrono::milliseconds(500));
                             (void)handle.exit(5);
                           });
                           responder.ok("null");
                         });
  ASSERT_TRUE(app) << app.error();
  // Should the page never call, the loop still ends.
  std::atomic<bool> ended{false};
  std::thread guard([&ended, handle = (*app)->handle()] {
    if (!desktop::wait_until(std::chrono::minutes(2), [&ended] { return ended.load(); })) {
      (void)handle.exit(9);
    }
  });
  EXPECT_EQ((*app)->run(), 5);
  ended = true;
  guard.join();
  if (ender.joinable()) ender.join();
}

TEST(App, AContextWithoutAWindowIsRefused) {
  ShellContext context = build_app_context({});
  context.config.windows.clear();
  auto app = App::create(std::move(context), no_commands);
  ASSERT_FALSE(app);
  EXPECT_EQ(app.error(), "the shell configuration has no window");
}

TEST(App, AHandleWithoutAWindowFails) {
  AppHandle handle;
  EXPECT_FALSE(handle.emit("view", "{}"));
  EXPECT_FALSE(handle.minimize_main());
  EXPECT_FALSE(handle.exit(0));
}

}  // namespace
}  // namespace shell
