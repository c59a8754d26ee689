/*
 * Moves bytes over the worker's socket, retrying calls that a signal interrupted; finding where
 * frames begin and end is left to WorkerFrameReader.
 */
#include "socket.h"

#include <sys/socket.h>
#include <sys/types.h>

#include <array>
#include <cerrno>

namespace install_worker {

bool send_all(int socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t sent = ::send(socket, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (sent < 0 && errno == EINTR) continue;
    // A send timeout set on the socket ends here too (EAGAIN), possibly after part of the frame
    // has gone out.
    if (sent <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool receive_into(int socket, WorkerFrameReader& reader) {
  std::array<char, 65536> chunk{};
  while (true) {
    const ssize_t got = ::recv(socket, chunk.data(), chunk.size(), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    reader.add(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
    return true;
  }
}

}  // namespace install_worker
