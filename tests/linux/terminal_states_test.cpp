// The one table of terminal states, on pseudo-terminals: what it puts back,
// in which order when two descriptors share a terminal, and that a
// descriptor far into the table is reached. RestoreAll runs here as the
// signal handlers and the exit routine run it.
#include "platform/posix/terminal_states.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "tests/linux/helpers/terminal_modes.h"

namespace {

// A pseudo-terminal whose far side is open on `far`, at a speed of its own
// so that each state set on it is told apart.
class Pty {
 public:
  Pty() {
    char path[128] = {};
    EXPECT_EQ(openpty(&master_, &far_, path, nullptr, nullptr), 0);
    path_ = path;
  }
  ~Pty() {
    close(master_);
    close(far_);
  }
  // Another descriptor on the far side, numbered at least `lowest`.
  int OpenAgain(int lowest) const {
    const int fd = open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0 || lowest <= 0) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, lowest);
    close(fd);
    return moved;
  }
  termios At(speed_t speed) const {
    termios t{};
    EXPECT_EQ(tcgetattr(far_, &t), 0);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return t;
  }
  void Set(const termios &t) const {
    ASSERT_EQ(tcsetattr(far_, TCSANOW, &t), 0);
  }
  termios Now() const {
    termios t{};
    EXPECT_EQ(tcgetattr(far_, &t), 0);
    return t;
  }
  int master() const { return master_; }

 private:
  int master_ = -1;
  int far_ = -1;
  std::string path_;
};

// Two descriptors on one terminal, as the console's quiet one and its raw
// one: the later remembered found what the earlier one set, so the terminal
// ends as the earlier one found it, whichever descriptor number is lower.
TEST(TerminalStates, TheFirstFoundComesBackLast) {
  const struct {
    const char *how;
    int firstLowest;
    int laterLowest;
  } orders[] = {{"the later on a higher descriptor", 0, 600},
                {"the later on a lower descriptor", 700, 0}};
  for (const auto &order : orders) {
    SCOPED_TRACE(order.how);
    Pty pty;
    const termios atStart = pty.At(B38400);
    pty.Set(atStart);
    const int first = pty.OpenAgain(order.firstLowest);
    ASSERT_GE(first, 0);
    ASSERT_TRUE(Remember(first, &atStart, false, true));
    const termios quiet = pty.At(B9600);
    pty.Set(quiet);
    const int later = pty.OpenAgain(order.laterLowest);
    ASSERT_GE(later, 0);
    ASSERT_TRUE(Remember(later, &quiet, false, true));
    pty.Set(pty.At(B115200));

    RestoreAll();
    EXPECT_EQ(TermiosDifference(atStart, pty.Now()), "");
    // One at a time, as the closes do it: each puts back what it found.
    pty.Set(pty.At(B115200));
    Restore(later);
    EXPECT_EQ(TermiosDifference(quiet, pty.Now()), "");
    Forget(later);
    Restore(first);
    EXPECT_EQ(TermiosDifference(atStart, pty.Now()), "");
    Forget(first);
    close(first);
    close(later);
  }
}

// What a port's close, an ending signal and the exit put back: its settings,
// its exclusive flag when this program set it; its queues dropped, unless it
// carries our own output (the user's terminal, its keys typed ahead). A
// forgotten descriptor is left alone.
TEST(TerminalStates, RestorePutsBackWhatWasRemembered) {
  const struct {
    const char *how;
    bool exclusive;
    bool carriesOurOutput;
    bool forgotten;
  } cases[] = {{"a port", true, false, false},
               {"a port whose flag was another's", false, false, false},
               {"the user's terminal", false, true, false},
               {"forgotten", true, false, true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.how);
    Pty pty;
    const termios found = pty.At(B38400);
    pty.Set(found);
    const int fd = pty.OpenAgain(900);  // far into the table
    ASSERT_GE(fd, 900);
    ASSERT_TRUE(Remember(fd, &found, c.exclusive, c.carriesOurOutput));
    const termios changed = pty.At(B115200);
    pty.Set(changed);
    ASSERT_EQ(ioctl(fd, TIOCEXCL), 0);
    // Bytes arrived that nobody read.
    ASSERT_EQ(write(pty.master(), "AT\r", 3), 3);
    int queued = 0;
    for (int i = 0; i < 1000 && queued < 3; i++) {
      ASSERT_EQ(ioctl(fd, FIONREAD, &queued), 0);
      if (queued < 3) usleep(1000);
    }
    ASSERT_EQ(queued, 3);
    if (c.forgotten) Forget(fd);

    RestoreAll();
    int exclusive = 0;
    ASSERT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
    ASSERT_EQ(ioctl(fd, FIONREAD, &queued), 0);
    if (c.forgotten) {
      EXPECT_EQ(TermiosDifference(changed, pty.Now()), "");
      EXPECT_NE(exclusive, 0);
      EXPECT_EQ(queued, 3);
    } else {
      EXPECT_EQ(TermiosDifference(found, pty.Now()), "");
      EXPECT_EQ(exclusive != 0, !c.exclusive) << "TIOCEXCL";
      EXPECT_EQ(queued, c.carriesOurOutput ? 3 : 0) << "queued input";
    }
    ioctl(fd, TIOCNXCL);
    Forget(fd);
    close(fd);
  }
}

// Settings that could not be read are not written; the flag still goes.
TEST(TerminalStates, NothingFoundNothingWritten) {
  Pty pty;
  const int fd = pty.OpenAgain(0);
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(Remember(fd, nullptr, true, false));
  EXPECT_EQ(FoundSettings(fd), nullptr);
  const termios changed = pty.At(B115200);
  pty.Set(changed);
  ASSERT_EQ(ioctl(fd, TIOCEXCL), 0);
  Restore(fd);
  EXPECT_EQ(TermiosDifference(changed, pty.Now()), "");
  int exclusive = 0;
  ASSERT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);
  Forget(fd);
  EXPECT_EQ(FoundSettings(fd), nullptr);
  close(fd);
}

}  // namespace
