#pragma once

// How the records meet the JSON reader, each under the names and in the
// order of its own list of fields. Found by argument-dependent lookup
// wherever the records are read or written.

#include "json/record.h"
#include "manifest/records.h"

namespace manifest {

inline const json::Record<FileEntry>& json_record(json::For<FileEntry>) {
  static const auto record = json::listed_record<FileEntry>("FileEntry");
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
  static const auto record = json::listed_record<Manifest>("Manifest");
  return record;
}

inline const json::Record<Installer>& json_record(json::For<Installer>) {
  static const auto record = json::listed_record<Installer>("Installer");
  return record;
}

inline const json::Record<LauncherRelease>& json_record(json::For<LauncherRelease>) {
  static const auto record = json::listed_record<LauncherRelease>("LauncherRelease");
  return record;
}

// Not the type's own record: the lenient view used for the early head.
inline const json::Record<Head>& lenient_head_record() {
  static const auto record = json::listed_record<Head>("Head", json::Unknown::Skip);
  return record;
}

}  // namespace manifest
