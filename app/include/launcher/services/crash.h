#pragma once

// The last unexpected end of the game, awaiting the player's decision.
// Nothing records one yet, so it is always none.

namespace launcher {

struct PendingCrash {
  int exit_code = 0;
};

}  // namespace launcher
