#pragma once

#include <cstddef>
#include <string_view>

namespace testserver {

// Writes all of `bytes`; false once the peer is gone or the socket was shut.
bool send_all(int fd, std::string_view bytes);

// Sends `count` bytes of `file` from `offset` with sendfile; false on failure.
bool send_file_range(int fd, int file, std::size_t offset, std::size_t count);

}  // namespace testserver
