#pragma once

// A file that lives only in memory and can be sealed, so that once sealed
// nobody (this process included) can write, grow or shrink it. Bytes that
// were checked are copied into one, the copy sealed and then run from its
// descriptor: nothing on disk can change between the check and the start.

#include <string_view>

#include "base/result.h"
#include "platform/file.h"
#include "platform/os_error.h"

namespace platform {

// An empty memory file, open for reading and writing, close-on-exec,
// sealable (memfd_create). `name` only shows in /proc. Context: "creating
// a memory file".
base::Result<File, OsError> create_sealable_memory_file(std::string_view name);

// Adds the write, grow, shrink and seal seals. Context: "sealing a memory
// file".
base::Result<void, OsError> seal_against_changes(File& file);

// Whether all four seals are in place.
bool is_sealed_against_changes(const File& file);

}  // namespace platform
