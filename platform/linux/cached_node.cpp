#include "platform/linux/cached_node.h"

#include <fcntl.h>
#include <linux/stat.h>  // struct statx and its mask bits, the kernel's own
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

// AT_STATX_DONT_SYNC: a network or FUSE file system answers from
// what it has cached and never asks its server, which may be gone (a dead
// NFS mount, a hung sshfs); a plain stat would wait for it in the kernel,
// where the program's signals cannot end the wait.
//
// The system call itself, not the C library's statx(): musl before 1.2.5
// (the MIPS builds') has no wrapper for it. A kernel older than 4.11 (RHEL 7's
// 3.10) has no statx at all; there the plain fstatat is all there is, so
// that ports held by other programs are still refused.
#ifndef AT_STATX_DONT_SYNC
#define AT_STATX_DONT_SYNC 0x4000
#endif
bool CachedNode(int dirFd, const char *name, struct stat *node) {
  struct statx status {};
  if (syscall(SYS_statx, dirFd, name, AT_STATX_DONT_SYNC,
              STATX_TYPE | STATX_INO, &status) != 0) {
    if (errno != ENOSYS) return false;
    *node = {};
    return fstatat(dirFd, name, node, 0) == 0;
  }
  *node = {};
  node->st_mode = status.stx_mode;
  node->st_ino = status.stx_ino;
  node->st_dev = makedev(status.stx_dev_major, status.stx_dev_minor);
  node->st_rdev = makedev(status.stx_rdev_major, status.stx_rdev_minor);
  return true;
}
