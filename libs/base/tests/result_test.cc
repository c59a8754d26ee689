/*
 * Integer helpers that fail on odd input are chained through TRY, TRY_VOID and TRY_MAP, and the
 * tests check which value or error reaches the caller. The string errors all start in half();
 * sized() wraps them in a Refusal that tells which step failed.
 */
#include "base/result.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

base::Result<int, std::string> half(int n) {
  if (n % 2 != 0) return base::fail(std::string("odd"));
  return n / 2;
}

base::Result<int, std::string> quarter(int n) {
  int h = TRY(half(n));
  return TRY(half(h));
}

base::Result<void, std::string> even(int n) {
  TRY_VOID(half(n));
  // A default-constructed Result<void, E> holds no error, so {} means success.
  return {};
}

TEST(Result, TryPassesTheFirstErrorUp) {
  EXPECT_EQ(quarter(8).value(), 2);
  // 6 halves to 3 and fails in the second TRY; 3 fails in the first, before h exists.
  EXPECT_EQ(quarter(6).error(), "odd");
  EXPECT_EQ(quarter(3).error(), "odd");
  EXPECT_TRUE(even(4));
  EXPECT_EQ(even(5).error(), "odd");
}

TEST(Result, HoldsMoveOnlyValues) {
  base::Result<std::unique_ptr<int>, int> r = std::make_unique<int>(7);
  ASSERT_TRUE(r);
  std::unique_ptr<int> taken = std::move(r).value();
  EXPECT_EQ(*taken, 7);
}

// An error with no empty state, as the libraries' own error types are.
class Refusal {
 public:
  explicit Refusal(std::string why) : why_(std::move(why)) {}
  const std::string& why() const { return why_; }

 private:
  std::string why_;
};

base::Result<void, Refusal> sized(int n) {
  const int h = TRY_MAP(half(n), [n](const std::string& e) {
    return Refusal("halving " + std::to_string(n) + ": " + e);
  });
  // For sized(6), h is 3, so the first halving passes and this one fails.
  TRY_MAP(even(h), [](std::string e) { return Refusal("halving again: " + std::move(e)); });
  return {};
}

TEST(Result, AVoidResultHoldsAnErrorOnlyOnFailureAndTryMapGivesItContext) {
  EXPECT_TRUE(sized(8));
  EXPECT_EQ(sized(3).error().why(), "halving 3: odd");
  EXPECT_EQ(sized(6).error().why(), "halving again: odd");
  const base::Result<void, Refusal> copied = sized(6);
  EXPECT_EQ(copied.error().why(), "halving again: odd");
}

}  // namespace
