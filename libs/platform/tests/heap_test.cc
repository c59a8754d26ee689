#include "platform/heap.h"

#include <gtest/gtest.h>

namespace {

platform::HandBack handed = nullptr;
int asked = 0;

void keep_for_later(platform::HandBack hand_back) {
  handed = hand_back;
  ++asked;
}

// A program that names a runner gets the hand-back to run where it chooses;
// the thread that asked for it does not do it itself.
TEST(Heap, AHandBackGoesToTheRunnerTheProgramNamed) {
  platform::set_hand_back_runner(&keep_for_later);
  platform::hand_back_free_heap();
  platform::hand_back_free_heap();
  platform::set_hand_back_runner(nullptr);
  EXPECT_EQ(asked, 2);
  ASSERT_NE(handed, nullptr);
  handed();  // what the runner does later, on its own thread

  // Without a runner it is done at once, and nobody is asked.
  platform::hand_back_free_heap();
  EXPECT_EQ(asked, 2);
}

}  // namespace
