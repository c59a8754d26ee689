#pragma once

#include <string_view>

namespace wording::detail {

// The bytes of wording/en.json as they were at build time.
std::string_view embedded_en_json();

}  // namespace wording::detail
