#pragma once

// What the launcher reads about a Linux computer: its runtimes, the name
// and version of its system, and its graphics adapters.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "system/prerequisites.h"

namespace qn::system {

// -1, 0 or 1 as dotted version `a` is below, equal to or above `b`,
// comparing each dot-separated piece as a number ("3.4.9" < "3.4.30");
// missing pieces count as 0 and a piece that is not a number as 0.
int compare_dotted(std::string_view a, std::string_view b);

// The WebKitGTK library loaded into this process, as "2.50.6"; none when
// this process has none (only the launcher's window loads it).
std::optional<std::string> loaded_web_view_version();

// The newest GLIBCXX_ version that the C++ runtime loaded into this
// process defines, as "3.4.30"; none when it cannot be read.
std::optional<std::string> loaded_cxx_runtime_version();

// The newest GLIBCXX_ version an ELF shared library defines.
std::optional<std::string> newest_glibcxx_version(std::string_view elf_bytes);

// The web view is present when it is at least `web_view_minimum`, the C++
// runtime when it is at least `runtime_minimum`.
Prerequisites linux_prerequisites(std::optional<std::string> web_view,
                                  std::string_view web_view_minimum,
                                  std::optional<std::string> runtime,
                                  std::string_view runtime_minimum);

// NAME and VERSION of an os-release file, and the kernel release:
// "Debian GNU/Linux 12 (bookworm) (kernel 6.1.0-18-amd64)". The first of
// `os_release_files` that can be read is used; without one, or without a
// NAME, the name is "Linux". Through strip_controls.
std::string linux_description(const std::vector<std::filesystem::path>& os_release_files,
                              std::string_view kernel_release);

// The running kernel's release (uname).
std::string kernel_release();

// At most four graphics adapters from a DRM class folder (/sys/class/drm):
// each card's PCI vendor and device named from the first readable PCI ID
// list, else written as "PCI device 10de:2484", with " (driver {name})"
// when a driver is bound. Through strip_controls.
std::vector<std::string> linux_graphics(const std::filesystem::path& drm_folder,
                                        const std::vector<std::filesystem::path>& pci_id_lists);

}  // namespace qn::system
