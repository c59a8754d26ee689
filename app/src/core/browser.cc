#include "launcher/core/browser.h"

#include "gateway/address.h"
#include "launcher/core/core_room.h"
#include "launcher/core/log.h"
#include "platform/browser.h"
#include "platform/process.h"
#include "platform/text.h"
#include "url/url.h"

namespace launcher {

bool may_open_in_browser(std::string_view address) {
  // Every Unicode white-space character, not only the ASCII ones: a command
  // line or a browser may split the address at U+00A0 or U+2028 as well.
  if (address.find('"') != std::string_view::npos || platform::contains_white_space(address)) {
    return false;
  }
  auto parsed = url::parse(address);
  if (!parsed || parsed->has_credentials()) return false;
  return parsed->scheme() == "https" || gateway::is_local_http_address(*parsed);
}

void open_in_browser(const CoreRoom& core, std::string_view address) {
  if (!may_open_in_browser(address)) {
    log_line(core.data_dir, "a browser address was refused");
    return;
  }
  platform::SystemProcessStarter starter;
  if (auto opened = platform::open_in_browser(starter, address); !opened) {
    log_line(core.data_dir, "the browser could not be opened: " + opened.error().text());
  }
}

}  // namespace launcher
