#pragma once

#include <string>
#include <string_view>

namespace world {

// 64 lower-case hexadecimal digits, as manifests name file contents.
std::string sha256_hex(std::string_view bytes);

}  // namespace world
