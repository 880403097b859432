// Reading a small file of the machine's state (a lock file, a file of /proc
// or /sys, /etc/passwd) without waiting on anything. Any user can put a
// FIFO where a lock file should be (/run/lock is open to all), and opening
// a FIFO for reading waits for a writer; a device node opened for reading
// runs its driver. So the file is opened with O_NONBLOCK, looked at with
// fstat, and read only when it is a regular file, and never more than the
// bytes asked for.
#pragma once

#include <fcntl.h>

#include <cstddef>
#include <string>

enum class LastLink { kFollow, kRefuse };

// The first MOST bytes (or fewer, up to the end) of the regular file PATH,
// relative to DIRFD as openat(2) takes it, into BYTES. With
// LastLink::kRefuse a symbolic link in PATH's last place is refused: it
// is not looked through, even to a regular file. False, and BYTES empty,
// when PATH is no regular file or cannot be opened or read.
bool ReadRegularFile(int dirFd, const char *path, size_t most,
                     LastLink links, std::string *bytes);

// The same, for PATH relative to the working directory.
inline bool ReadRegularFile(const char *path, size_t most, LastLink links,
                            std::string *bytes) {
  return ReadRegularFile(AT_FDCWD, path, most, links, bytes);
}
