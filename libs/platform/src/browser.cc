#include "platform/browser.h"

#include <string>

namespace platform {

base::Result<void, OsError> open_in_browser(ProcessStarter& starter, std::string_view address) {
  ProcessSpec spec;
  spec.program = "xdg-open";
  spec.search_path = true;
  spec.arguments.emplace_back(address);
  // Dropping the child lets it go; it is reaped when it ends.
  TRY_MAP(starter.start(spec), in_context("starting xdg-open"));
  return {};
}

}  // namespace platform
