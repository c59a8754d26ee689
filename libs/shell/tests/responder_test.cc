// A call the page made is answered exactly once, even when the program
// replaces the responder that held it.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "app_impl.h"
#include "shell/app.h"

namespace shell {
namespace {

std::shared_ptr<Responder::Slot> slot(const char* command) {
  auto made = std::make_shared<Responder::Slot>();
  made->app = std::make_shared<AppHandle::State>();
  made->command = command;
  return made;
}

TEST(Responder, AssigningOverAnUnansweredCallRejectsIt) {
  auto first = slot("first");
  auto second = slot("second");
  {
    Responder held(first);
    held = Responder(second);
    EXPECT_TRUE(first->answered) << "the page would wait for ever";
    EXPECT_FALSE(second->answered);
    held.ok("null");
    EXPECT_TRUE(second->answered);
  }

  // Erasing from a list of waiting calls moves the rest over the erased one.
  std::vector<std::shared_ptr<Responder::Slot>> slots{slot("a"), slot("b"), slot("c")};
  {
    std::vector<Responder> waiting;
    waiting.reserve(slots.size());
    for (const auto& s : slots) waiting.emplace_back(s);
    waiting.erase(waiting.begin());
    EXPECT_TRUE(slots[0]->answered);
    EXPECT_FALSE(slots[1]->answered);
    EXPECT_FALSE(slots[2]->answered);
  }
  EXPECT_TRUE(slots[1]->answered && slots[2]->answered);

  auto kept = slot("kept");
  std::optional<Responder> self(std::in_place, kept);
  Responder& same = *self;
  *self = std::move(same);
  EXPECT_FALSE(kept->answered) << "moving onto itself is no answer";
  self.reset();
  EXPECT_TRUE(kept->answered);
  for (const auto& s : {first, second, kept}) s->app->queue->close();
  for (const auto& s : slots) s->app->queue->close();
}

}  // namespace
}  // namespace shell
