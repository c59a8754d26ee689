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

// Reads the whole copy back: it must be the installer's full size
// and digest, or nothing starts.
base::Result<void, UpdaterError> check_sealed_copy(platform::File& copy,
                                                   const manifest::Installer& installer,
                                                   const std::string& starting) {
  TRY_MAP(copy.seek(0), io_error_in(starting));
  engine::Sha256 sha256;
  std::vector<char> buffer(kVerifyBlockBytes, '\0');
  std::uint64_t count = 0;
  for (;;) {
    const auto got = TRY_MAP(copy.read_some(std::span<char>(buffer)), io_error_in(starting));
    if (got == 0) break;
    sha256.update(std::string_view(buffer.data(), got));
    count += got;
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
  // The private copy, where one is needed, is made beside the installer:
  // never through a link planted at the folders' names.
  TRY_VOID(make_updates_folder(config.launcher_dir));
  remove_leftover_copies(path.parent_path());
  auto file =
      TRY_MAP(platform::open_denying_writers(path), io_error_in("opening " + path.string()));
  // A sealed memory file where the system lets one run; where it forbids
  // that, an unnamed file beside the installer that no other process can
  // reach until the installer runs from it. Either way it is read back and
  // started from the one descriptor.
  auto copy = TRY_MAP(platform::RunnableCopy::create(path.filename().string(), path.parent_path()),
                      io_error_in(starting));
  TRY_VOID(verify_installer(file, kept.release, config.trusted_keys,
                            [&](std::string_view block) -> base::Result<void, UpdaterError> {
                              TRY_MAP(copy.write_all(block), io_error_in(starting));
                              return {};
                            }));
  TRY_MAP(copy.finish(), io_error_in(starting));
  TRY_VOID(check_sealed_copy(copy.file(), kept.release.installer, starting));

  platform::ProcessSpec spec;
  spec.program = path;
  spec.arguments.assign(std::begin(kInstallerArguments), std::end(kInstallerArguments));
  spec.working_folder = path.parent_path();
  spec.program_fd = copy.file().fd();
  auto child = TRY_MAP(starter.start(spec), io_error_in(starting));
  // Only now that the process exists does the installer file close.
  (void)file.close();
  (void)set_install_on_start(config.launcher_dir, false);
  return child;
}

base::Result<std::unique_ptr<platform::ChildProcess>, UpdaterError> start_installer(
    const UpdaterConfig& config, const KeptUpdate& kept) {
  platform::SystemProcessStarter starter;
  return start_installer(config, kept, starter);
}

}  // namespace updater
