#pragma once

#include <cstddef>
#include <string_view>

namespace testserver {

// An owned file descriptor.
class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(other.release()) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd();

  int get() const { return fd_; }
  int release();
  explicit operator bool() const { return fd_ >= 0; }

 private:
  int fd_ = -1;
};

// Writes all of `bytes`; false once the peer is gone or the socket was shut.
bool send_all(int fd, std::string_view bytes);

// Sends `count` bytes of `file` from `offset` with sendfile; false on failure.
bool send_file_range(int fd, int file, std::size_t offset, std::size_t count);

}  // namespace testserver
