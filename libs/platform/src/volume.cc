/*
 * Finds the mount that holds a path, tells what kind of drive it is and how much space is left to
 * the user there. The path is made canonical first, then matched against the mount points in
 * /proc/self/mountinfo, and the winning line yields the file system name and the device numbers.
 * The numbers lead through sysfs to a removable answer, and that answer and the name together
 * choose the drive type. A failure to resolve the path or read the table is returned as an error,
 * while a device that cannot be found in sysfs counts as not removable.
 */
#include "platform/volume.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <optional>
#include <sstream>

#include "platform/file.h"
#include "platform/paths.h"

namespace platform {
namespace {

// mountinfo writes blanks, tabs, line feeds and backslashes in octal.
std::string unescape_mount_field(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The bound asks for three characters after the backslash; a shorter tail, or one that is not
    // octal, is copied as it stands.
    if (field[i] == '\\' && i + 3 < field.size()) {
      const std::string_view digits = field.substr(i + 1, 3);
      if (digits.size() == 3 &&
          std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '7'; })) {
        // For \040 this is 0 * 64 + 4 * 8 + 0 = 32, a blank.
        out.push_back(
            static_cast<char>((digits[0] - '0') * 64 + (digits[1] - '0') * 8 + (digits[2] - '0')));
        i += 3;
        continue;
      }
    }
    out.push_back(field[i]);
  }
  return out;
}

bool is_below(const std::string& path, const std::string& mount_point) {
  // The root ends in its own slash, so the boundary test below would turn down "/home", where the
  // character after "/" is 'h'.
  if (mount_point == "/") return true;
  if (path.compare(0, mount_point.size(), mount_point) != 0) return false;
  // The character after the prefix must be a slash: /data holds /data/x but not /database.
  return path.size() == mount_point.size() || path[mount_point.size()] == '/';
}

std::string read_small_file(const std::string& path) {
  // A file that is missing, unreadable or over the limit reads as empty, which the caller takes
  // for a flag that is not set.
  auto content = read_file_limited(path, 4096);
  return content ? std::move(content).value() : std::string();
}

}  // namespace

std::string_view drive_type_name(DriveType type) {
  switch (type) {
    case DriveType::Fixed:
      return "fixed";
    case DriveType::Removable:
      return "removable";
    case DriveType::Network:
      return "network";
    case DriveType::Optical:
      return "optical";
    case DriveType::Unknown:
      break;
  }
  return "unknown";
}

base::Result<std::uint64_t, OsError> free_bytes_for_user(const std::filesystem::path& path) {
  struct statvfs st {};
  if (::statvfs(path.c_str(), &st) != 0) return base::fail(OsError::last("reading free space"));
  // f_bavail leaves out the blocks reserved for root, and it counts in units of f_frsize, not
  // f_bsize. Both are widened first so that the product is formed in 64 bits.
  return static_cast<std::uint64_t>(st.f_bavail) * static_cast<std::uint64_t>(st.f_frsize);
}

base::Result<Volume, OsError> volume_of(const std::filesystem::path& path) {
  const std::string context = "reading " + path.string();
  const std::filesystem::path real = TRY_MAP(canonical_path(path), in_context(context));
  const std::string target = real.string();
  const std::string table = TRY_MAP(read_file("/proc/self/mountinfo"), in_context(context));

  // Later lines are mounted over earlier ones, so among the mount points
  // that hold the path the longest wins, and of equal ones the last.
  std::optional<Volume> best;
  std::istringstream lines(table);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, parent, dev, root, mount_point, options, field;
    if (!(fields >> id >> parent >> dev >> root >> mount_point >> options)) continue;
    // The number of optional fields varies from line to line, and a lone "-" ends them. If it is
    // missing, the stream runs dry here and the next read fails, so the line is skipped.
    while (fields >> field && field != "-") {
    }
    std::string fs_type, source;
    if (!(fields >> fs_type >> source)) continue;
    Volume volume;
    volume.mount_point = unescape_mount_field(mount_point);
    volume.file_system = unescape_mount_field(fs_type);
    volume.source = unescape_mount_field(source);
    if (std::sscanf(dev.c_str(), "%u:%u", &volume.major, &volume.minor) != 2) continue;
    if (!is_below(target, volume.mount_point.string())) continue;
    if (best && volume.mount_point.string().size() < best->mount_point.string().size()) continue;
    best = std::move(volume);
  }
  if (!best) return base::fail(OsError::from_code(ENOENT, context));
  return *best;
}

bool block_device_is_removable(const std::filesystem::path& sysfs, unsigned major, unsigned minor) {
  const auto dev = sysfs / "dev" / "block" / (std::to_string(major) + ":" + std::to_string(minor));
  auto real = canonical_path(dev);
  // The entry under dev/block is a link; only its resolved path names the buses and the disk the
  // device hangs on, which the steps below need.
  if (!real) return false;
  std::filesystem::path device = *real;
  // Many USB disks report 0 in their removable file, so the bus decides before that file is asked.
  if (device.string().find("/usb") != std::string::npos) return true;
  // A partition answers for the disk that holds it.
  for (int i = 0; i < 2 && !device.empty(); ++i, device = device.parent_path()) {
    // rfind with position 0 looks at the start only, so "1\n" matches. A folder without the file
    // reads as empty and the loop goes on to its parent.
    if (read_small_file((device / "removable").string()).rfind('1', 0) == 0) return true;
  }
  return false;
}

DriveType drive_type_for(std::string_view fs, bool removable_device) {
  static constexpr std::array<std::string_view, 14> kNetwork = {
      "nfs",  "nfs4", "cifs", "smb3",      "smbfs",  "ncpfs", "afs",
      "coda", "9p",   "ceph", "glusterfs", "lustre", "davfs", "sshfs"};
  static constexpr std::array<std::string_view, 8> kNetworkFuse = {
      "fuse.sshfs", "fuse.rclone",    "fuse.s3fs",     "fuse.gcsfuse",
      "fuse.davfs", "fuse.curlftpfs", "fuse.smbnetfs", "fuse.glusterfs"};
  static constexpr std::array<std::string_view, 2> kOptical = {"iso9660", "udf"};
  auto in = [&](const auto& list) { return std::find(list.begin(), list.end(), fs) != list.end(); };
  // The name is tested before the flag, so a disc in a removable drive is Optical, not Removable.
  if (in(kNetwork) || in(kNetworkFuse)) return DriveType::Network;
  if (in(kOptical)) return DriveType::Optical;
  if (fs.empty()) return DriveType::Unknown;
  return removable_device ? DriveType::Removable : DriveType::Fixed;
}

base::Result<DriveType, OsError> drive_type_of(const std::filesystem::path& path) {
  const Volume volume = TRY(volume_of(path));
  // Device major 0 is the kernel's anonymous devices (tmpfs, overlay,
  // network file systems): no block device to ask about.
  const bool removable =
      volume.major != 0 && block_device_is_removable("/sys", volume.major, volume.minor);
  // With major 0 the name alone decides: nfs4 comes out as Network, tmpfs as Fixed.
  return drive_type_for(volume.file_system, removable);
}

}  // namespace platform
