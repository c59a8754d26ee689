#pragma once

// The volume a path lies on: its free space, its mount point and what kind
// of drive it is.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/os_error.h"

namespace platform {

enum class DriveType {
  Unknown,    // the kind could not be told
  Fixed,      // a local disk (memory-backed file systems such as tmpfs count
              // here: /tmp and XDG_RUNTIME_DIR are often tmpfs)
  Removable,  // a local disk the kernel marks removable, or one on USB
  Network,    // NFS, SMB/CIFS, sshfs, 9p and other remote file systems
  Optical,    // CD, DVD, BD (iso9660, udf)
};

std::string_view drive_type_name(DriveType type);

// Bytes free on the volume of `path` for this user, quotas and the blocks
// kept for root left out (statvfs f_bavail * f_frsize). Context:
// "reading free space".
base::Result<std::uint64_t, OsError> free_bytes_for_user(const std::filesystem::path& path);

struct Volume {
  std::filesystem::path mount_point;  // where the volume is mounted
  std::string file_system;            // e.g. "ext4", "nfs4", "fuse.sshfs"
  std::string source;                 // e.g. "/dev/sda1", "server:/export"
  unsigned major = 0;                 // the device number of the volume
  unsigned minor = 0;
};

// The volume that holds the existing path `path`: the mount whose device is
// that of `path`, found in /proc/self/mountinfo (the last, innermost such
// mount below which `path` lies). Context: "reading <path>".
base::Result<Volume, OsError> volume_of(const std::filesystem::path& path);

// The kind of drive that holds the existing path `path`, from the file
// system's type (statfs) and, for a block device, whether sysfs marks it
// removable or places it on USB. Context: "reading <path>".
base::Result<DriveType, OsError> drive_type_of(const std::filesystem::path& path);

// Whether sysfs (normally "/sys") marks the block device major:minor, or the
// disk a partition lies on, as removable, or places it on USB. Exposed for
// tests with a sysfs tree of their own.
bool block_device_is_removable(const std::filesystem::path& sysfs, unsigned major, unsigned minor);

// The kind told by a file-system type name and, for local file systems, the
// device's removable flag. Exposed for tests of the table.
DriveType drive_type_for(std::string_view file_system, bool removable_device);

}  // namespace platform
