// A program that process tests start to see which descriptors it was given.
// It opens nothing itself: it asks each descriptor number above the standard
// three whether it is open, and exits with the lowest one that is (at most
// 255), or with 0 when only the standard handles reached it.

#include <fcntl.h>
#include <unistd.h>

int main() {
  const long limit = ::sysconf(_SC_OPEN_MAX);
  const int highest = limit > 0 && limit < 65536 ? static_cast<int>(limit) : 65536;
  for (int fd = 3; fd < highest; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) return fd < 255 ? fd : 255;
  }
  return 0;
}
