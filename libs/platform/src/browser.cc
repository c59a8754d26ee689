#include "platform/browser.h"

#include <string>

namespace platform {

base::Result<void, OsError> open_in_browser(ProcessStarter& starter, std::string_view address) {
  ProcessSpec spec;
  spec.program = "xdg-open";
  spec.search_path = true;
  spec.arguments.emplace_back(address);
  auto child = starter.start(spec);
  if (!child) return base::fail(std::move(child).error().with_context("starting xdg-open"));
  // Dropping the child lets it go; it is reaped when it ends.
  return {};
}

}  // namespace platform
