#pragma once

// Work on many files shared among threads so that what it ends with is what
// one pass in order would end with: the indices are taken in order, and the
// first index that fails decides. Once one fails no later index is begun;
// those begun before it finish, since their own failure would come first.

#include <cstddef>
#include <functional>

#include "base/result.h"
#include "engine/error.h"

namespace engine {

using EachIndex = std::function<base::Result<void, EngineError>(std::size_t)>;

// `each` of every index below `count`, on as many threads as a verification
// uses, the calling thread among them; `ended` is told on the calling
// thread, after each of its own indices and once at the end, how many
// indices have ended. The error of the earliest failing index.
base::Result<void, EngineError> each_in_order(std::size_t count, const EachIndex& each,
                                              const std::function<void(std::size_t)>& ended);

}  // namespace engine
