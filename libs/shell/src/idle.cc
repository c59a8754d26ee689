#include "shell/idle.h"

#include <glib.h>

namespace shell {

void run_when_idle(std::chrono::milliseconds delay, void (*work)()) {
  // The default context is the main loop's, whichever thread adds to it.
  g_timeout_add_full(
      G_PRIORITY_LOW, static_cast<guint>(delay.count()),
      [](gpointer data) -> gboolean {
        // GLib hands the pointer back as it was given: a function's.
        reinterpret_cast<void (*)()>(data)();
        return G_SOURCE_REMOVE;
      },
      reinterpret_cast<gpointer>(work), nullptr);
}

}  // namespace shell
