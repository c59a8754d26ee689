#include "engine/place.h"

#include <cerrno>

#include "engine/layout.h"
#include "engine/path_key.h"
#include "platform/file.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace engine {

namespace {

base::Result<platform::PathInfo, EngineError> look_at(const std::filesystem::path& path) {
  return TRY_MAP(platform::path_info_no_follow(path), io_error_in("reading", path));
}

void remove_quietly(const std::filesystem::path& path) {
  (void)platform::remove_entry(path);
}

base::Result<void, EngineError> copy_in(const std::filesystem::path& source,
                                        const std::filesystem::path& destination) {
  if (auto copied = platform::copy_plain_file(source, destination); !copied) {
    return base::fail(EngineError::io("copying " + source.string() + " to " + destination.string(),
                                      std::move(copied).error()));
  }
  return {};
}

// A hard link, or a copy where the volume refuses one.
base::Result<void, EngineError> link_or_copy(const std::filesystem::path& source,
                                             const std::filesystem::path& destination,
                                             VolumeOps& volume) {
  if (volume.hard_link(source, destination)) return {};
  return copy_in(source, destination);
}

}  // namespace

base::Result<void, EngineError> remove_path(const std::filesystem::path& path) {
  const platform::PathInfo info = TRY(look_at(path));
  switch (info.kind) {
    case platform::PathKind::Missing:
      return {};
    case platform::PathKind::Link:
      // unlink(2) removes the link itself; what it points at is never touched.
      if (auto removed = platform::remove_entry(path); !removed) {
        return base::fail(io_error("removing the link", path, std::move(removed).error()));
      }
      return {};
    case platform::PathKind::Folder:
      if (auto removed = platform::remove_tree(path); !removed) {
        return base::fail(io_error("removing", path, std::move(removed).error()));
      }
      return {};
    case platform::PathKind::File:
    case platform::PathKind::Other:
      if (auto removed = platform::remove_entry(path); !removed) {
        return base::fail(io_error("removing", path, std::move(removed).error()));
      }
      return {};
  }
  return {};
}

base::Result<void, EngineError> make_real_folder(const std::filesystem::path& path) {
  if (auto made = platform::make_real_folder(path); !made) {
    // The platform's context names the step and the entry: creating or removing.
    platform::OsError error = std::move(made).error();
    std::string context = error.context;
    return base::fail(EngineError::io(std::move(context), std::move(error)));
  }
  return {};
}

namespace {

// prune_dir, counting the named files it leaves. `key` is the path key of
// `folder` under the base ("" for the base itself): each entry's key is it
// and the entry's own name, lower-cased, as path_key would make it from
// the whole path. The kind the listing tells is taken where it tells one,
// so a build folder of many files costs no look per file here.
base::Result<void, EngineError> prune_counting(const std::filesystem::path& folder,
                                               const std::string& key,
                                               const std::unordered_set<std::string>& names,
                                               std::size_t& kept) {
  auto listed = platform::list_folder_entries(folder);
  if (!listed) {
    if (listed.error().is_not_found()) return {};
    return base::fail(io_error("listing", folder, std::move(listed).error()));
  }
  std::string entry_key = key;
  for (const platform::FolderEntry& listed_entry : *listed) {
    const std::filesystem::path entry = folder / listed_entry.name;
    entry_key.resize(key.size());
    if (!key.empty()) entry_key += '/';
    entry_key += platform::unicode_lower(listed_entry.name);
    platform::PathKind kind = platform::PathKind::Missing;
    if (listed_entry.kind) {
      kind = *listed_entry.kind;
    } else {
      kind = TRY(look_at(entry)).kind;
    }
    switch (kind) {
      case platform::PathKind::Missing:
        break;
      case platform::PathKind::Link:
        TRY_VOID(remove_path(entry));
        break;
      case platform::PathKind::Folder:
        if (names.count(entry_key) != 0) {
          TRY_VOID(remove_path(entry));
        } else {
          TRY_VOID(prune_counting(entry, entry_key, names, kept));
        }
        break;
      case platform::PathKind::File:
      case platform::PathKind::Other:
        if (names.count(entry_key) == 0) {
          TRY_VOID(remove_path(entry));
        } else {
          ++kept;
        }
        break;
    }
  }
  return {};
}

}  // namespace

base::Result<void, EngineError> prune_dir(const std::filesystem::path& base,
                                          const std::filesystem::path& folder,
                                          const std::unordered_set<std::string>& names) {
  std::size_t kept = 0;
  return prune_counting(folder, path_key(base, folder), names, kept);
}

base::Result<std::size_t, EngineError> remove_unnamed(const std::filesystem::path& build_dir,
                                                      const manifest::FileTable& files) {
  // An empty folder (a new build's) has nothing to compare with the names.
  auto listed = platform::list_folder(build_dir);
  if (listed && listed->empty()) return std::size_t{0};
  std::unordered_set<std::string> names;
  names.reserve(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) names.insert(manifest_key(files.path(i)));
  std::size_t kept = 0;
  TRY_VOID(prune_counting(build_dir, "", names, kept));
  return kept;
}

bool links_work(const std::filesystem::path& root, VolumeOps& volume) {
  const std::filesystem::path staging = staging_dir(root);
  const std::filesystem::path a = staging / ".link-probe-a";
  const std::filesystem::path b = staging / ".link-probe-b";
  remove_quietly(b);
  bool works = false;
  // Made anew: an old probe that is a hard link to a file elsewhere must not
  // be written through.
  if (auto probe = platform::create_own_file(a); probe && probe->write_all("probe")) {
    (void)probe->close();
    works = volume.hard_link(a, b).has_value();
  }
  remove_quietly(a);
  remove_quietly(b);
  return works;
}

base::Result<void, EngineError> place_copy(const std::filesystem::path& source,
                                           const std::filesystem::path& destination,
                                           VolumeOps& volume) {
  TRY_VOID(remove_path(destination));
  const std::filesystem::path parent = destination.parent_path();
  if (auto made = platform::create_folders(parent); !made) {
    return base::fail(io_error("creating", parent, std::move(made).error()));
  }
  return link_or_copy(source, destination, volume);
}

namespace {

// `folder` and its missing parents, each made (or found) once: one mkdir
// for a folder, and a look only where one stood already. Under the lock.
std::error_code make_once(const std::filesystem::path& folder, MadeFolder& made) {
  if (folder.empty() || made.folders.count(folder.native()) != 0) return {};
  std::error_code error;
  std::filesystem::create_directory(folder, error);
  if (error == std::errc::no_such_file_or_directory && folder.has_relative_path()) {
    error = make_once(folder.parent_path(), made);
    if (!error) std::filesystem::create_directory(folder, error);
  }
  if (!error) made.folders.insert(folder.native());
  return error;
}

}  // namespace

base::Result<void, EngineError> place_new(const std::filesystem::path& source,
                                          const std::filesystem::path& destination,
                                          VolumeOps& volume, MadeFolder& made) {
  {
    const std::scoped_lock lock(made.mutex);
    std::filesystem::path parent = destination.parent_path();
    if (const std::error_code error = make_once(parent, made)) {
      return base::fail(io_error("creating", parent, platform::OsError::from_code(error.value())));
    }
    made.last = std::move(parent);
  }
  auto linked = volume.hard_link(source, destination);
  if (linked) return {};
  // Taken after all: cleared and placed the whole way.
  if (linked.error().code == EEXIST) return place_copy(source, destination, volume);
  return copy_in(source, destination);
}

}  // namespace engine
