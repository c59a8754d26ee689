#pragma once

// The page's list of this computer's runtimes: the web view the window
// runs on and the C++ runtime the game needs, worded, with a notice when
// the game's runtime is missing or too old. Read afresh at every call.

#include "launcher/page/payloads.h"
#include "system/computer.h"
#include "system/prerequisites.h"

namespace launcher {

ComputerView check_prerequisites(const qn::system::Computer& computer);

// The worded view of what was found: first "webview2", then "vc_runtime".
ComputerView computer_view(const qn::system::Prerequisites& found);

}  // namespace launcher
