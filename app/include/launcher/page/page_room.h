#pragma once

// The main view as the page was last told it.

#include <functional>
#include <optional>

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
  // What `change` makes of the view shown, asked under the view's lock,
  // stored in its place; none leaves the view as it was. Gives what was
  // stored.
  std::optional<View> store_changed_view(
      const std::function<std::optional<View>(const View&)>& change);

 private:
  platform::Locked<View> view_;
};

}  // namespace launcher
