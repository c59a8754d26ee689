#pragma once

// What the launcher asks of the computer it runs on, behind one interface:
// whether it starts at sign-in (and changing that), the two runtimes, and
// the description of the system and its graphics for the crash report.
// RegistryComputer answers by the Windows registry; LinuxComputer by the
// desktop's autostart entries and the files the system keeps.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "platform/environment.h"
#include "system/prerequisites.h"
#include "system/registry.h"

namespace qn::system {

class Computer {
 public:
  virtual ~Computer() = default;
  // Whether the launcher at `program` starts when the player signs in.
  virtual bool starts_at_sign_in(std::string_view program) const = 0;
  // Turns that on or off; the error is the system's failure as text.
  virtual base::Result<void, std::string> set_start_at_sign_in(std::string_view program,
                                                               bool on) = 0;
  virtual Prerequisites prerequisites() const = 0;
  virtual std::string description() const = 0;
  virtual std::vector<std::string> graphics() const = 0;
};

class RegistryComputer final : public Computer {
 public:
  explicit RegistryComputer(std::unique_ptr<Registry> registry) : registry_(std::move(registry)) {}
  bool starts_at_sign_in(std::string_view program) const override;
  base::Result<void, std::string> set_start_at_sign_in(std::string_view program, bool on) override;
  Prerequisites prerequisites() const override;
  std::string description() const override;
  std::vector<std::string> graphics() const override;

 private:
  std::unique_ptr<Registry> registry_;
};

// Where a Linux computer keeps what the launcher reads, and the minimums
// the runtimes are held to.
struct LinuxPlaces {
  // None when the user has no home to keep an autostart entry in.
  std::optional<std::filesystem::path> autostart_folder;
  std::vector<std::filesystem::path> os_release_files;
  std::filesystem::path drm_folder;
  std::vector<std::filesystem::path> pci_id_lists;
  std::function<std::optional<std::string>()> web_view_version;
  std::string web_view_minimum;
  std::function<std::optional<std::string>()> runtime_version;
  std::string runtime_minimum;
  std::function<std::string()> kernel_release;
};

// This computer's places: the autostart folder from the environment, the
// system's files, the loaded libraries, and the minimums this launcher was
// built with (the web view it was built against, the C++ runtime the game
// needs).
LinuxPlaces this_linux(const platform::Environment& env);

class LinuxComputer final : public Computer {
 public:
  explicit LinuxComputer(LinuxPlaces places) : places_(std::move(places)) {}
  bool starts_at_sign_in(std::string_view program) const override;
  base::Result<void, std::string> set_start_at_sign_in(std::string_view program, bool on) override;
  Prerequisites prerequisites() const override;
  std::string description() const override;
  std::vector<std::string> graphics() const override;

 private:
  LinuxPlaces places_;
};

// The computer the launcher runs on.
std::unique_ptr<Computer> this_computer(const platform::Environment& env);

}  // namespace qn::system
