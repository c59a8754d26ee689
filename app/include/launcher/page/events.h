#pragma once

// Storing a record the page shows and telling the page. The value is stored
// under its lock first and the event sent only after the lock is released,
// so a query made on receipt of the event returns at least what it carried.
// A failed emit is dropped: the page asks again when it loads.

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "launcher/core/app_link.h"
#include "launcher/page/payloads.h"

namespace launcher {

// Sends one event with its payload; what each room's setter calls once the
// value is stored and its lock released.
void tell_page(const AppHandle& app, std::string_view event, const std::string& payload);

class PageRoom;

// Each takes the room that holds the record; the whole state passes as any
// of them.
void set_view(const AppHandle& app, PageRoom& room, View view);
// The same, only when `still` holds, asked under the view's lock; false
// when the view was left as it was.
bool set_view_while(const AppHandle& app, PageRoom& room, View view,
                    const std::function<bool()>& still);
// The view `change` makes of the one shown, in its place, asked under the
// view's lock; none leaves it as it was (false).
bool change_view(const AppHandle& app, PageRoom& room,
                 const std::function<std::optional<View>(const View&)>& change);

}  // namespace launcher
