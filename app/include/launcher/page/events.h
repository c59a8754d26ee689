#pragma once

// Storing a record the page shows and telling the page. The value is stored
// under its lock first and the event sent only after the lock is released,
// so a query made on receipt of the event returns at least what it carried.
// A failed emit is dropped: the page asks again when it loads.

#include <vector>

#include "launcher/core/app_link.h"
#include "launcher/core/shared.h"
#include "launcher/page/payloads.h"

namespace launcher {

void set_view(const AppHandle& app, Shared& st, View view);
void set_account(const AppHandle& app, Shared& st, AccountView account);
void set_world(const AppHandle& app, Shared& st, WorldView world);
void set_update(const AppHandle& app, Shared& st, UpdateView update);
void set_news(const AppHandle& app, Shared& st, std::vector<NewsEntry> entries);
void set_crash(const AppHandle& app, Shared& st, CrashView crash);

}  // namespace launcher
