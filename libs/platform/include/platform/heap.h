#pragma once

// Memory the heap keeps after a large piece of work. The allocator holds on
// to what it was handed back, in every arena a thread of that work used,
// until the program ends; a launcher that stands idle for hours after an
// install would hold the install's peak all that time.

namespace platform {

// Returns the heap's free memory to the system, from every arena. Takes a
// few milliseconds; call it once a large piece of work has ended, not in a
// loop. Runs at once on the calling thread unless the program named a
// runner for it.
void hand_back_free_heap();

// The hand-back holds the heap's lock while it returns every free block,
// one system call each. On a loaded machine a job thread doing it is
// preempted in the middle, and every other thread that allocates then waits
// for it: in a program with a window that includes the window's thread,
// which allocates on every turn. Such a program hands the work to that
// thread instead, to run when it is idle: `run` receives the hand-back and
// runs it later, on the thread it chooses. Set once, first in main or
// before any thread asks for a hand-back.
using HandBack = void (*)();
void set_hand_back_runner(void (*run)(HandBack hand_back));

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
