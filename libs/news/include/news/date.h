#pragma once

// A feed's date in the launcher's short form, "5 Mar 2025", read from the
// ISO form ("2025-03-05T...") or the mail form ("Wed, 05 Mar 2025 ...").
// The calendar date is taken as written; no time zone is applied.

#include <optional>
#include <string>
#include <string_view>

namespace news {

// None when neither form reads or the day does not exist.
std::optional<std::string> render_date(std::string_view text);

}  // namespace news
