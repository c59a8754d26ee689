#pragma once

// Memory the heap keeps after a large piece of work. The allocator holds on
// to what it was handed back, in every arena a thread of that work used,
// until the program ends; a launcher that stands idle for hours after an
// install would hold the install's peak all that time.

namespace platform {

// Returns the heap's free memory to the system, from every arena. Takes a
// few milliseconds; call it once a large piece of work has ended, not in a
// loop.
void hand_back_free_heap();

}  // namespace platform
