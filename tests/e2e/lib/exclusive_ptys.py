# A native helper for the Wine tests: pseudo-terminals that a port's holder
# outside Wine makes busy. Wine keeps no share mode on a device, so a port
# is busy for Wine only when its tty refuses a new open: TIOCEXCL, which
# passes a process with CAP_SYS_ADMIN alone (the tests run Wine without it).
#
#   python3 exclusive_ptys.py COUNT GO STOP
#
# Makes COUNT ptys and prints their slaves' names on one line; once the file
# GO exists, opens each slave and sets TIOCEXCL on it, prints "exclusive",
# and holds them until the file STOP exists, or its folder no longer does
# (the test's folder removed at its end).
import fcntl
import os
import pty
import sys
import termios
import time

count, go, stop = int(sys.argv[1]), sys.argv[2], sys.argv[3]
masters, names = [], []
for _ in range(count):
    master, slave = pty.openpty()
    names.append(os.ttyname(slave))
    os.close(slave)
    masters.append(master)
print(" ".join(names), flush=True)
def ended():
    return os.path.exists(stop) or not os.path.isdir(os.path.dirname(stop))
while not os.path.exists(go):
    if ended():
        sys.exit(0)
    time.sleep(0.05)
held = []
for name in names:
    fd = os.open(name, os.O_RDWR | os.O_NOCTTY)
    fcntl.ioctl(fd, termios.TIOCEXCL)
    held.append(fd)
print("exclusive", flush=True)
while not ended():
    time.sleep(0.1)
