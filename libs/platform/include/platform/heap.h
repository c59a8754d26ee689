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

// Has every thread allocate from the one heap that hand_back_free_heap
// returns whole. By default glibc gives threads heaps of their own, and
// malloc_trim cannot shrink the free top of those: after an install the
// download and hashing threads' heaps kept a megabyte or two each, about
// 8 MiB that the launcher at rest held for good. Fixing the allocator's
// bounds low instead (every block of 128 KiB or more mapped on its own)
// also ended that, but mapped and unmapped a download's receive buffer per
// file, a fifth more time for an install of 20,000 small files; the threads
// take so few blocks outside their own small caches that one heap costs
// them nothing measurable. Call it first in main, before any thread.
void use_one_heap();

}  // namespace platform
