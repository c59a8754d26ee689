#pragma once

// The main view as the page was last told it.

#include <functional>
#include <optional>

#include "launcher/core/app_link.h"
#include "launcher/page/payloads.h"
#include "platform/locked.h"

namespace launcher {

class PageRoom {
 public:
  PageRoom();

  View view() const;

 private:
  // The view's only writers (events.h): each stores it, then tells the
  // page.
  friend void set_view(const AppHandle& app, PageRoom& room, View view);
  friend bool set_view_while(const AppHandle& app, PageRoom& room, View view,
                             const std::function<bool()>& still);
  friend bool change_view(const AppHandle& app, PageRoom& room,
                          const std::function<std::optional<View>(const View&)>& change);
  void store_view(View view);
  // The same, only when `still` holds, asked under the view's lock; false
  // when the view was left as it was.
  bool store_view_while(View view, const std::function<bool()>& still);
  // What `change` makes of the view shown, asked under the view's lock,
  // stored in its place; none leaves the view as it was. Gives what was
  // stored.
  std::optional<View> store_changed_view(
      const std::function<std::optional<View>(const View&)>& change);

  platform::Locked<View> view_;
};

}  // namespace launcher
