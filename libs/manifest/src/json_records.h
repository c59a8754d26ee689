#pragma once

// How the records meet the JSON reader. Found by argument-dependent lookup
// wherever the records are read or written.

#include "json/record.h"
#include "manifest/records.h"

namespace manifest {

inline const json::Record<FileEntry>& json_record(json::For<FileEntry>) {
  static const auto record = json::Record<FileEntry>("FileEntry")
                                 .field("path", &FileEntry::path)
                                 .field("size", &FileEntry::size)
                                 .field("sha256", &FileEntry::sha256);
  return record;
}

}  // namespace manifest

// The file list reads as the array of its entries, as a list of FileEntry
// would, and is written the same way.
template <>
struct json::Codec<manifest::FileTable> {
  static bool read(Reader& r, manifest::FileTable& out) {
    out.clear();
    manifest::FileEntry entry;
    return read_sequence(r, [&](Reader& in) {
      entry = {};
      if (!Codec<manifest::FileEntry>::read(in, entry)) return false;
      out.push_back(entry);
      return true;
    });
  }
  static void write(Writer& w, const manifest::FileTable& files) {
    w.begin_array();
    for (const manifest::FileView file : files) Codec<manifest::FileEntry>::write(w, file.entry());
    w.end_array();
  }
};

namespace manifest {

inline const json::Record<Manifest>& json_record(json::For<Manifest>) {
  static const auto record = json::Record<Manifest>("Manifest")
                                 .field("schema", &Manifest::schema)
                                 .field("product", &Manifest::product)
                                 .field("channel", &Manifest::channel)
                                 .field("build", &Manifest::build)
                                 .field("version", &Manifest::version)
                                 .field("commit", &Manifest::commit)
                                 .field("config", &Manifest::config)
                                 .field("issued_at", &Manifest::issued_at)
                                 .field("expires_at", &Manifest::expires_at)
                                 .field("min_launcher", &Manifest::min_launcher)
                                 .field("exe", &Manifest::exe)
                                 .field("args", &Manifest::args)
                                 .field("notes_url", &Manifest::notes_url)
                                 .field("blob_base", &Manifest::blob_base)
                                 .field("total_size", &Manifest::total_size)
                                 .field("files", &Manifest::files);
  return record;
}

inline const json::Record<Installer>& json_record(json::For<Installer>) {
  static const auto record = json::Record<Installer>("Installer")
                                 .field("url", &Installer::url)
                                 .field("size", &Installer::size)
                                 .field("sha256", &Installer::sha256)
                                 .field("signature", &Installer::signature);
  return record;
}

inline const json::Record<LauncherRelease>& json_record(json::For<LauncherRelease>) {
  static const auto record = json::Record<LauncherRelease>("LauncherRelease")
                                 .field("schema", &LauncherRelease::schema)
                                 .field("product", &LauncherRelease::product)
                                 .field("channel", &LauncherRelease::channel)
                                 .field("version", &LauncherRelease::version)
                                 .field("issued_at", &LauncherRelease::issued_at)
                                 .field("notes", &LauncherRelease::notes)
                                 .field("installer", &LauncherRelease::installer);
  return record;
}

// Not the type's own record: the lenient view used for the early head.
inline const json::Record<Head>& lenient_head_record() {
  static const auto record = json::Record<Head>("Head", json::Unknown::Skip)
                                 .field("schema", &Head::schema)
                                 .field("min_launcher", &Head::min_launcher);
  return record;
}

}  // namespace manifest
