/*
 * Sends events to the page and pairs each change of the main view with its event. The view is
 * stored first and announced after, and a change that was not stored is not announced.
 */
#include "launcher/page/events.h"

#include <utility>

#include "launcher/page/page_room.h"

namespace launcher {

void tell_page(const AppHandle& app, std::string_view event, const std::string& payload) {
  // Without an app the event is dropped; the stored state still answers later queries.
  if (!app) return;
  (void)app->emit(event, payload);
}

void set_view(const AppHandle& app, PageRoom& room, View view) {
  std::string payload = view_json(view);
  room.store_view(std::move(view));
  tell_page(app, "view", payload);
}

bool set_view_while(const AppHandle& app, PageRoom& room, View view,
                    const std::function<bool()>& still) {
  // Written before the move, though it goes unused if the room does not store the view.
  std::string payload = view_json(view);
  const bool stored = room.store_view_while(std::move(view), still);
  if (stored) tell_page(app, "view", payload);
  return stored;
}

bool change_view(const AppHandle& app, PageRoom& room,
                 const std::function<std::optional<View>(const View&)>& change) {
  const std::optional<View> stored = room.store_changed_view(change);
  // Uses the view the room returned, since the change is worked out inside the room.
  if (stored) tell_page(app, "view", view_json(*stored));
  return stored.has_value();
}

}  // namespace launcher
