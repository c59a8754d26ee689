#pragma once

// Starting a kept installer. The launcher runs exactly the bytes it
// verified: the installer is opened keeping writers out, verified while it
// is copied into a sealed memory file, the sealed copy is checked once more,
// and the program is started from that copy, in the installer's folder, with
// "/P", "/UPDATE" and "/R". Nothing written to the path afterwards changes
// what runs. Where no memory file can be made the start fails; the path
// itself is never run.

#include <memory>

#include "base/result.h"
#include "platform/process.h"
#include "updater/config.h"
#include "updater/error.h"
#include "updater/kept.h"

namespace updater {

// The installer's arguments, in order.
inline constexpr const char* kInstallerArguments[] = {"/P", "/UPDATE", "/R"};

// The started installer; the caller does not wait for it. On success the
// choice to install at the next start is removed (a failure to remove it
// is ignored). Errors: Io "opening {path}" or "starting {path}", and those
// of verify_installer.
base::Result<std::unique_ptr<platform::ChildProcess>, UpdaterError> start_installer(
    const UpdaterConfig& config, const KeptUpdate& kept, platform::ProcessStarter& starter);
base::Result<std::unique_ptr<platform::ChildProcess>, UpdaterError> start_installer(
    const UpdaterConfig& config, const KeptUpdate& kept);

}  // namespace updater
