#pragma once

// The main view as the page was last told it.

#include <functional>

#include "launcher/page/payloads.h"
#include "platform/locked.h"

namespace launcher {

class PageRoom {
 public:
  PageRoom();

  View view() const;
  // set_view's and set_view_while's store; everything else changes the
  // view through them, so the page is told.
  void store_view(View view);
  // The same, only when `still` holds, asked under the view's lock; false
  // when the view was left as it was.
  bool store_view_while(View view, const std::function<bool()>& still);

 private:
  platform::Locked<View> view_;
};

}  // namespace launcher
