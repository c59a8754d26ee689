/*
 * Keeps the per-user Run entry that starts a program at sign-in. Writing and checking share
 * expected_run_data, so an entry matches only if it holds the command line that would be written,
 * ASCII case aside.
 */
#include "system/run_value.h"

#include "platform/text.h"

namespace qn::system {

std::string expected_run_data(std::string_view program) {
  // The quotes keep a path with spaces one argument.
  return "\"" + std::string(program) + "\" " + std::string(kAtSignInArgument);
}

bool run_value_matches(const Registry& registry, std::string_view program) {
  auto stored = registry.read_string(RegistryRoot::CurrentUser, kRunKey, kRunValueName);
  if (!stored) return false;
  const std::string expected = expected_run_data(program);
  return platform::equals_ignoring_ascii_case(*stored, expected);
}

base::Result<void, RegistryError> write_run_value(Registry& registry, std::string_view program,
                                                  bool on) {
  if (on) {
    return registry.set_string(RegistryRoot::CurrentUser, kRunKey, kRunValueName,
                               expected_run_data(program));
  }
  return registry.delete_value(RegistryRoot::CurrentUser, kRunKey, kRunValueName);
}

}  // namespace qn::system
