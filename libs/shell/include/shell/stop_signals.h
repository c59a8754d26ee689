#pragma once

// SIGTERM (a desktop session that ends, a script that started the program)
// and SIGINT (a terminal) close the window as if the player had closed it,
// so the program ends by its one way out, with its own exit code and its
// last work done, rather than being cut off by the signal.
//
// App::run() watches for them while the window's loop runs. A program calls
// keep_stop_signals() as the first thing main does, so that they never end
// it from then on: one that comes while the program starts, before there is
// a loop, closes the window as soon as its loop runs; one that comes once
// the window has closed lets the program finish its own ending.

namespace shell {

// For the rest of the process's life. Only a signal that comes before the
// process runs any code of its own still ends it the system's way: while
// the system loads its libraries, which for the launcher takes some 0.1 s
// (WebKit's are bound in full at load), and more on a busy machine.
void keep_stop_signals();

}  // namespace shell
