// A descriptor kept open in flight on a socket pair (SCM_RIGHTS) rather than
// in the process's descriptor table. The kernel keeps the file open, but no
// process has it among its descriptors: the tool, which refuses a terminal
// that another process has open, sees no holder. For the far end of a
// simulated line (modem_sim's pty slave) and for tests that must keep a
// port open without being the port's other program.
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace fd_in_flight {

// The message that carries one descriptor, and its one byte of data.
struct Message {
  char byte = 0;
  iovec data{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr header{};
  Message() {
    header.msg_iov = &data;
    header.msg_iovlen = 1;
    header.msg_control = control;
    header.msg_controllen = sizeof control;
  }
  Message(const Message &) = delete;
  Message &operator=(const Message &) = delete;
};

// Sends FD into SOCKET, one end of a socket pair made with
// socketpair(AF_UNIX, SOCK_DGRAM, ...), and closes our copy. False if it
// could not be sent (FD is closed either way).
inline bool Put(int socket, int fd) {
  Message message;
  cmsghdr *control = CMSG_FIRSTHDR(&message.header);
  control->cmsg_level = SOL_SOCKET;
  control->cmsg_type = SCM_RIGHTS;
  control->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(control), &fd, sizeof fd);
  const bool sent = sendmsg(socket, &message.header, 0) == 1;
  close(fd);
  return sent;
}

// The descriptor waiting on SOCKET (the pair's other end), back in our
// table; -1 if there is none.
inline int Take(int socket) {
  Message message;
  if (recvmsg(socket, &message.header, MSG_CMSG_CLOEXEC) != 1) return -1;
  const cmsghdr *control = CMSG_FIRSTHDR(&message.header);
  if (control == nullptr || control->cmsg_type != SCM_RIGHTS) return -1;
  int fd = -1;
  std::memcpy(&fd, CMSG_DATA(control), sizeof fd);
  return fd;
}

}  // namespace fd_in_flight
