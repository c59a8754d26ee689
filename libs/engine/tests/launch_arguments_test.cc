/*
 * Pins down which extra launch arguments pass check_launch_arguments and what a refusal reveals.
 * One table lists forms that pass, the other pairs each refused argument with the name its error
 * may carry.
 */
#include "engine/launch_arguments.h"

#include <gtest/gtest.h>

namespace engine {
namespace {

TEST(LaunchArguments, NarrowFormsPass) {
  // The limits show at their edges: a launch code of 64 characters passes and 65 is refused below.
  // A port is judged by its digit count, so 99999 passes while 123456 is refused.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"-LaunchCode=abc-DEF-123"},
      {"-LaunchCode=" + std::string(64, 'x')},
      {"-Gateway=http://127.0.0.1:8080"},
      {"-Gateway=http://[::1]:8080"},
      {"-Gateway=http://localhost:1"},
      {"-Gateway=http://localhost:99999"},
      {"-LaunchCode=k", "-Gateway=http://127.0.0.1:80"},
  };
  for (const auto& extra : cases) {
    EXPECT_TRUE(check_launch_arguments(extra)) << (extra.empty() ? "" : extra.front());
  }
}

TEST(LaunchArguments, RefusedWithTheSanitisedNameOnly) {
  struct Case {
    std::string argument;
    std::string name;
  };
  // An argument without both a leading dash and an equals sign has no name to report. Otherwise
  // the name loses characters such as newlines and quotes, and is cut to 32: forty letters come
  // back as thirty-two.
  const std::vector<Case> cases = {
      {"", ""},
      {"LaunchCode=ab", ""},
      {"-LaunchCode", ""},
      {"-Channel=dev", "Channel"},
      {"-LaunchCode=", "LaunchCode"},
      {"-LaunchCode=" + std::string(65, 'x'), "LaunchCode"},
      {"-LaunchCode=a b", "LaunchCode"},
      {"-LaunchCode=a\"b", "LaunchCode"},
      {"-Gateway=http://127.0.0.1:8080/", "Gateway"},
      {"-Gateway=http://127.0.0.1:", "Gateway"},
      {"-Gateway=http://127.0.0.1:123456", "Gateway"},
      {"-Gateway=https://127.0.0.1:8080", "Gateway"},
      {"-Gateway=http://LOCALHOST:8080", "Gateway"},
      {"-Gateway=http://evil.example:8080", "Gateway"},
      {"-Gateway=http://127.0.0.1:80@evil:1", "Gateway"},
      {"-Exec\n\"cmd\"=x", "Execcmd"},
      {"-" + std::string(40, 'a') + "=1", std::string(32, 'a')},
  };
  for (const Case& c : cases) {
    // The good argument in front shows that one acceptable entry doesn't let a later bad one
    // through.
    auto checked = check_launch_arguments({"-LaunchCode=fine", c.argument});
    ASSERT_FALSE(checked) << c.argument;
    EXPECT_EQ(checked.error().kind(), ErrorKind::ArgNotAllowed) << c.argument;
    EXPECT_EQ(checked.error().text(), c.name) << c.argument;
  }
  // The message carries the argument's name but not its value.
  EXPECT_EQ(check_launch_arguments({"-Secret=hunter2"}).error().message(),
            "launch argument \"Secret\" is not allowed");
}

}  // namespace
}  // namespace engine
