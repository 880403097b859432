#include "platform/posix/terminal_device.h"

#include <sys/ioctl.h>
#include <sys/stat.h>

dev_t TerminalDevice(int fd) {
#ifdef TIOCGDEV
  unsigned int real = 0;
  if (ioctl(fd, TIOCGDEV, &real) == 0) return dev_t(real);
#endif
  struct stat status {};
  if (fstat(fd, &status) != 0 || !S_ISCHR(status.st_mode)) return 0;
  return status.st_rdev;
}
