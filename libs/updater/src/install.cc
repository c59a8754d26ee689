#include "updater/install.h"

#include <span>
#include <string>
#include <vector>

#include "engine/hash.h"
#include "platform/file.h"
#include "platform/sealed_file.h"
#include "updater/files.h"
#include "updater/verify.h"

namespace updater {
namespace {

// Reads the whole sealed copy back: it must be the installer's full size
// and digest, or nothing starts.
base::Result<void, UpdaterError> check_sealed_copy(platform::File& copy,
                                                   const manifest::Installer& installer,
                                                   const std::string& starting) {
  if (auto start = copy.seek(0); !start)
    return base::fail(UpdaterError::io(starting, start.error()));
  engine::Sha256 sha256;
  std::vector<char> buffer(kVerifyBlockBytes, '\0');
  std::uint64_t count = 0;
  for (;;) {
    auto got = copy.read_some(std::span<char>(buffer));
    if (!got) return base::fail(UpdaterError::io(starting, got.error()));
    if (*got == 0) break;
    sha256.update(std::string_view(buffer.data(), *got));
    count += *got;
  }
  if (count != installer.size) return base::fail(UpdaterError::mismatch("size"));
  if (sha256.finish_hex() != installer.sha256) return base::fail(UpdaterError::mismatch("sha256"));
  return {};
}

}  // namespace

base::Result<std::unique_ptr<platform::ChildProcess>, UpdaterError> start_installer(
    const UpdaterConfig& config, const KeptUpdate& kept, platform::ProcessStarter& starter) {
  const std::filesystem::path& path = kept.installer_path;
  const std::string starting = "starting " + path.string();
  auto file = platform::open_denying_writers(path);
  if (!file) return base::fail(UpdaterError::io("opening " + path.string(), file.error()));

  auto copy = platform::create_sealable_memory_file(path.filename().string());
  if (!copy) return base::fail(UpdaterError::io(starting, copy.error()));
  TRY_VOID(verify_installer(*file, kept.release, config.trusted_keys,
                            [&](std::string_view block) -> base::Result<void, UpdaterError> {
                              if (auto written = copy->write_all(block); !written) {
                                return base::fail(UpdaterError::io(starting, written.error()));
                              }
                              return {};
                            }));
  if (auto sealed = platform::seal_against_changes(*copy); !sealed) {
    return base::fail(UpdaterError::io(starting, sealed.error()));
  }
  TRY_VOID(check_sealed_copy(*copy, kept.release.installer, starting));

  platform::ProcessSpec spec;
  spec.program = path;
  spec.arguments.assign(std::begin(kInstallerArguments), std::end(kInstallerArguments));
  spec.working_folder = path.parent_path();
  spec.program_fd = copy->fd();
  auto child = starter.start(spec);
  if (!child) return base::fail(UpdaterError::io(starting, child.error()));
  // Only now that the process exists does the installer file close.
  (void)file->close();
  (void)set_install_on_start(config.launcher_dir, false);
  return std::move(child).value();
}

base::Result<std::unique_ptr<platform::ChildProcess>, UpdaterError> start_installer(
    const UpdaterConfig& config, const KeptUpdate& kept) {
  platform::SystemProcessStarter starter;
  return start_installer(config, kept, starter);
}

}  // namespace updater
