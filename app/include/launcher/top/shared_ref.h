#pragma once

// The launcher's shared state by name only, for the declarations that pass
// it on without looking inside.

#include <memory>

namespace launcher {

struct Shared;
using SharedRef = std::shared_ptr<Shared>;

}  // namespace launcher
