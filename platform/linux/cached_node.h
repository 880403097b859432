// What the kernel already knows of a file, without asking its file system:
// the holders' walk and checks (descriptor_walk.h, lock_table.h) look at
// every other process's open files this way, since any of them may lie on
// a network or FUSE file system whose server is gone.
#pragma once

#include <sys/stat.h>

// The file that NAME (relative to DIRFD, as fstatat takes it) leads to: its
// type, device and inode, as a struct stat with those fields alone. False
// where there is no such file.
bool CachedNode(int dirFd, const char *name, struct stat *node);
