#include "platform/linux/bounded_read.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

bool ReadRegularFile(int dirFd, const char *path, size_t most,
                     LastLink links, std::string *bytes) {
  bytes->clear();
  // What the name stands for before it is opened: opening a device node
  // runs its driver (a serial port's open raises DTR), so only a regular
  // file is opened at all. The check after the open makes sure it was
  // still that file.
  struct stat before {};
  const int lookFlags = links == LastLink::kRefuse ? AT_SYMLINK_NOFOLLOW : 0;
  if (fstatat(dirFd, path, &before, lookFlags) != 0 ||
      !S_ISREG(before.st_mode)) {
    return false;
  }
  int flags = O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
  if (links == LastLink::kRefuse) flags |= O_NOFOLLOW;
  const int fd = openat(dirFd, path, flags);
  if (fd < 0) return false;
  struct stat opened {};
  if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode) ||
      opened.st_dev != before.st_dev || opened.st_ino != before.st_ino) {
    close(fd);
    return false;
  }
  // A file of /proc or /sys is made as it is read and may come in pieces
  // of any size; its st_size says nothing. So it is read to its end or to
  // MOST, whichever comes first.
  bool ok = true;
  char chunk[4096];
  while (bytes->size() < most) {
    size_t want = most - bytes->size();
    if (want > sizeof chunk) want = sizeof chunk;
    const ssize_t n = read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
      break;
    }
    if (n == 0) break;
    bytes->append(chunk, size_t(n));
  }
  close(fd);
  if (!ok) bytes->clear();
  return ok;
}
