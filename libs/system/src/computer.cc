/*
 * Answers what the launcher asks about its computer by handing each question to a free function,
 * for a registry or for Linux. The registry class passes on its one registry, which must not be
 * null. The Linux class passes on the paths and functions gathered in its LinuxPlaces, so
 * this_linux is where the real system's places are chosen, and this_computer builds the Linux
 * object from them.
 */
#include "system/computer.h"

#include "system/autostart.h"
#include "system/linux_facts.h"
#include "system/run_value.h"
#include "system/windows_facts.h"

namespace qn::system {

bool RegistryComputer::starts_at_sign_in(std::string_view program) const {
  return run_value_matches(*registry_, program);
}

// The typed registry error ends here: the caller gets only its text.
base::Result<void, std::string> RegistryComputer::set_start_at_sign_in(std::string_view program,
                                                                       bool on) {
  if (auto written = write_run_value(*registry_, program, on); !written) {
    return base::fail(written.error().text());
  }
  return {};
}

Prerequisites RegistryComputer::prerequisites() const {
  return windows_prerequisites(*registry_);
}

std::string RegistryComputer::description() const {
  return windows_description(*registry_);
}

std::vector<std::string> RegistryComputer::graphics() const {
  return windows_graphics(*registry_);
}

// The order within both file lists matters, since their readers take the first file that can be
// read. The autostart folder stays empty when neither XDG_CONFIG_HOME nor HOME holds an absolute
// path.
LinuxPlaces this_linux(const platform::Environment& env) {
  LinuxPlaces places;
  places.autostart_folder = autostart_folder(env);
  places.os_release_files = {"/etc/os-release", "/usr/lib/os-release"};
  places.drm_folder = "/sys/class/drm";
  places.pci_id_lists = {"/usr/share/misc/pci.ids", "/usr/share/hwdata/pci.ids"};
  places.web_view_version = loaded_web_view_version;
  places.web_view_minimum = QN_WEB_VIEW_BUILT_VERSION;
  places.runtime_version = loaded_cxx_runtime_version;
  places.runtime_minimum = QN_CXX_RUNTIME_MINIMUM;
  places.kernel_release = kernel_release;
  return places;
}

bool LinuxComputer::starts_at_sign_in(std::string_view program) const {
  // The folder is tested first because the second operand dereferences it.
  return places_.autostart_folder && autostart_matches(*places_.autostart_folder, program);
}

base::Result<void, std::string> LinuxComputer::set_start_at_sign_in(std::string_view program,
                                                                    bool on) {
  // Tested before `on` is looked at, so switching off without a folder is an error too.
  if (!places_.autostart_folder) {
    return base::fail(std::string("no home folder to keep an autostart entry in"));
  }
  if (auto written = write_autostart(*places_.autostart_folder, program, on); !written) {
    return base::fail(written.error().text());
  }
  return {};
}

Prerequisites LinuxComputer::prerequisites() const {
  // A version function that is not set counts as a version not found, which leaves that
  // prerequisite not present.
  return linux_prerequisites(places_.web_view_version ? places_.web_view_version() : std::nullopt,
                             places_.web_view_minimum,
                             places_.runtime_version ? places_.runtime_version() : std::nullopt,
                             places_.runtime_minimum);
}

std::string LinuxComputer::description() const {
  return linux_description(places_.os_release_files,
                           places_.kernel_release ? places_.kernel_release() : "");
}

std::vector<std::string> LinuxComputer::graphics() const {
  return linux_graphics(places_.drm_folder, places_.pci_id_lists);
}

std::unique_ptr<Computer> this_computer(const platform::Environment& env) {
  return std::make_unique<LinuxComputer>(this_linux(env));
}

}  // namespace qn::system
