#pragma once

// The two ends of a worker's socket read and write whole frames with these.

#include <string_view>

#include "install_worker/wire.h"

namespace install_worker {

// Sends all of `bytes`; false once the other end is gone. Never raises
// SIGPIPE.
bool send_all(int socket, std::string_view bytes);

// Reads what has arrived into `reader`, waiting for it; false at the end of
// the stream or on an error.
bool receive_into(int socket, WorkerFrameReader& reader);

}  // namespace install_worker
