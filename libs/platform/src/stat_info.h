#pragma once

#include <sys/stat.h>

#include "platform/file_info.h"

namespace platform::detail {

// The PathInfo of what stat, lstat or fstat gave.
PathInfo info_from(const struct stat& st);

}  // namespace platform::detail
