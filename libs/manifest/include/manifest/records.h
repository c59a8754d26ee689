#pragma once

// The signed records: a build manifest with its files, and a launcher
// release with its installer. Other parts of the launcher receive them only
// from verify_manifest and verify_launcher_release, and treat them as
// immutable values. Each lists its fields once (base/fields.h), in
// declaration order, which is the order of the array form and of "missing
// field" reports; the JSON records and the install worker's wire walk that
// list.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/fields.h"
#include "manifest/file_table.h"

namespace manifest {

struct Manifest {
  std::uint32_t schema = 0;
  std::string product;
  std::optional<std::string> channel;
  std::uint64_t build = 0;
  std::string version;
  std::string commit;
  std::string config;
  std::string issued_at;   // a time text; read with parse_time
  std::string expires_at;  // a time text
  std::string min_launcher;
  std::string exe;  // the path of one file entry
  std::vector<std::string> args;
  std::optional<std::string> notes_url;
  std::string blob_base;
  std::uint64_t total_size = 0;
  FileTable files;

  bool operator==(const Manifest&) const = default;

  static constexpr auto fields() {
    return base::fields(
        base::field("schema", &Manifest::schema), base::field("product", &Manifest::product),
        base::field("channel", &Manifest::channel), base::field("build", &Manifest::build),
        base::field("version", &Manifest::version), base::field("commit", &Manifest::commit),
        base::field("config", &Manifest::config), base::field("issued_at", &Manifest::issued_at),
        base::field("expires_at", &Manifest::expires_at),
        base::field("min_launcher", &Manifest::min_launcher), base::field("exe", &Manifest::exe),
        base::field("args", &Manifest::args), base::field("notes_url", &Manifest::notes_url),
        base::field("blob_base", &Manifest::blob_base),
        base::field("total_size", &Manifest::total_size), base::field("files", &Manifest::files));
  }
};

// The two fields that decide whether this launcher can read a manifest at
// all, read before anything else.
struct Head {
  std::uint32_t schema = 0;
  std::string min_launcher;

  bool operator==(const Head&) const = default;

  static constexpr auto fields() {
    return base::fields(base::field("schema", &Head::schema),
                        base::field("min_launcher", &Head::min_launcher));
  }
};

struct Installer {
  std::string url;
  std::uint64_t size = 0;
  std::string sha256;
  std::string signature;  // minisign signature text of the installer file

  bool operator==(const Installer&) const = default;

  static constexpr auto fields() {
    return base::fields(base::field("url", &Installer::url), base::field("size", &Installer::size),
                        base::field("sha256", &Installer::sha256),
                        base::field("signature", &Installer::signature));
  }
};

struct LauncherRelease {
  std::uint32_t schema = 0;
  std::string product;
  std::string channel;
  std::string version;
  std::string issued_at;
  std::string notes;
  Installer installer;

  bool operator==(const LauncherRelease&) const = default;

  static constexpr auto fields() {
    return base::fields(base::field("schema", &LauncherRelease::schema),
                        base::field("product", &LauncherRelease::product),
                        base::field("channel", &LauncherRelease::channel),
                        base::field("version", &LauncherRelease::version),
                        base::field("issued_at", &LauncherRelease::issued_at),
                        base::field("notes", &LauncherRelease::notes),
                        base::field("installer", &LauncherRelease::installer));
  }
};

// The file whose path equals the manifest's exe byte for byte (case
// counts); the first one when there were several. Nothing when none.
std::optional<FileView> exe_entry(const Manifest& manifest);

}  // namespace manifest
