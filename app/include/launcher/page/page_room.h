#pragma once

// The main view as the page was last told it.

#include "launcher/page/payloads.h"
#include "platform/locked.h"

namespace launcher {

struct PageRoom {
  PageRoom();

  // Changed only through set_view, which tells the page.
  platform::Locked<View> view;
};

}  // namespace launcher
