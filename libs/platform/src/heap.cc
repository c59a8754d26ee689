#include "platform/heap.h"

#include <malloc.h>

namespace platform {

void hand_back_free_heap() {
  (void)::malloc_trim(0);
}

}  // namespace platform
