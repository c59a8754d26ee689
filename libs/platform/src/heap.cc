#include "platform/heap.h"

#include <malloc.h>

namespace platform {

void hand_back_free_heap() {
  (void)::malloc_trim(0);
}

void use_one_heap() {
  // Threads that find the one heap taken wait for it rather than make
  // another.
  (void)::mallopt(M_ARENA_MAX, 1);
}

}  // namespace platform
