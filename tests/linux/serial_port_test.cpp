// Serial ports of the Linux layer on pseudo-terminals: the slave is the
// port, the master is the modem's end of the line.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/detail_queries.h"
#include "platform/linux/below_dev_testing.h"
#include "platform/linux/port_report.h"
#include "platform/linux/port_report_testing.h"
#include "platform/platform.h"
#include "serial/serial_line.h"
#include "tests/device_name.h"
#include "tests/linux/helpers/privileges.h"
#include "tests/linux/helpers/terminal_modes.h"
#include "tests/tool_line.h"

namespace {

constexpr COMMTIMEOUTS kToolTimeouts = kPortTimeouts;

// The lowest free descriptor: unchanged across a failed open when the open
// closed everything it had opened.
int NextFreeFd() {
  const int fd = dup(0);
  if (fd >= 0) close(fd);
  return fd;
}

// Up to `count` bytes from fd, waiting at most `limitMs` for each piece (a
// bound against hanging, not a measurement).
std::string ReadFromFd(int fd, size_t count, int limitMs = 2000) {
  std::string got;
  while (got.size() < count) {
    pollfd entry{fd, POLLIN, 0};
    if (poll(&entry, 1, limitMs) <= 0) break;
    char piece[4096];
    const size_t want =
        count - got.size() < sizeof piece ? count - got.size() : sizeof piece;
    const ssize_t n = read(fd, piece, want);
    if (n <= 0) break;
    got.append(piece, size_t(n));
  }
  return got;
}

// A port as another program set it up: cooked at 38400, with hardware and
// XON/XOFF flow control, characters and flags of its own that no default
// has, so that only putting back what was found can bring them back.
void SetUpAsFound(int fd) {
  termios mode{};
  ASSERT_EQ(tcgetattr(fd, &mode), 0);
  mode.c_iflag = ICRNL | IXON | IXOFF | IMAXBEL;
  mode.c_oflag = OPOST | ONLCR;
  mode.c_lflag = ICANON | ECHO | ECHOE | ECHOK | ISIG | IEXTEN | ECHOCTL;
  mode.c_cc[VINTR] = 0x14;  // Ctrl+T
  mode.c_cc[VEOF] = 0x01;
  mode.c_cc[VMIN] = 3;
  mode.c_cc[VTIME] = 7;
  mode.c_cflag |= CRTSCTS;
  ASSERT_EQ(cfsetispeed(&mode, B38400), 0);
  ASSERT_EQ(cfsetospeed(&mode, B38400), 0);
  ASSERT_EQ(tcsetattr(fd, TCSANOW, &mode), 0);
}

class PtyPort : public ::testing::Test {
 protected:
  void SetUp() override {
    char path[128] = {};
    ASSERT_EQ(openpty(&master_, &peer_, path, nullptr, nullptr), 0);
    ASSERT_EQ(std::strncmp(path, "/dev/", 5), 0) << path;
    device_ = Device(path + 5);  // \\.\pts/N
  }

  void TearDown() override {
    if (port_ != INVALID_HANDLE_VALUE) CloseHandle(port_);
    if (master_ >= 0) close(master_);
    if (peer_ >= 0) close(peer_);
  }

  HANDLE Open() {
    return CreateFileA(device_.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                       nullptr, OPEN_EXISTING, 0, nullptr);
  }

  // Opens and configures the port as the tool does (tests/tool_line.h).
  void OpenAsTheTool(DWORD rate, const COMMTIMEOUTS &timeouts = kToolTimeouts) {
    port_ = Open();
    ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
    DCB found;
    ASSERT_TRUE(GetCommState(port_, &found)) << GetLastError();
    DCB dcb = tool_line::Applied(found, rate);
    ASSERT_TRUE(SetCommState(port_, &dcb)) << GetLastError();
    ASSERT_TRUE(SetupComm(port_, 4096, 1024));
    COMMTIMEOUTS t = timeouts;
    ASSERT_TRUE(SetCommTimeouts(port_, &t));
  }

  termios PeerMode() {
    termios mode{};
    EXPECT_EQ(tcgetattr(peer_, &mode), 0);
    return mode;
  }

  int master_ = -1;
  int peer_ = -1;  // another descriptor of the port's terminal
  std::string device_;
  HANDLE port_ = INVALID_HANDLE_VALUE;
};

TEST_F(PtyPort, EveryBytePassesUnchangedBothWays) {
  OpenAsTheTool(9600);
  const std::string in("AT\r\nOK\r\0\xff\x03\x7f", 12);
  ASSERT_EQ(write(master_, in.data(), in.size()), ssize_t(in.size()));
  char buffer[64];
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(port_, buffer, DWORD(in.size()), &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), in);

  const std::string out("AT+CSQ\r\n\0\xff\n\r", 12);
  DWORD written = 0;
  EXPECT_TRUE(
      WriteFile(port_, out.data(), DWORD(out.size()), &written, nullptr));
  EXPECT_EQ(written, out.size());
  // An echo of what came in would show up here ahead of what went out.
  EXPECT_EQ(ReadFromFd(master_, out.size()), out);
}

TEST_F(PtyPort, AppliedSettingsAreRawAndVisibleOnTheTerminal) {
  const struct {
    DWORD rate;
    speed_t code;
  } rates[] = {{9600, B9600}, {115200, B115200}};
  for (const auto &r : rates) {
    SCOPED_TRACE(r.rate);
    // Found with flow control both ways, which the tool's settings turn off.
    ASSERT_NO_FATAL_FAILURE(SetUpAsFound(peer_));
    OpenAsTheTool(r.rate);
    const termios mode = PeerMode();
    EXPECT_EQ(cfgetospeed(&mode), r.code);
    EXPECT_EQ(cfgetispeed(&mode), r.code);
    EXPECT_EQ(mode.c_cflag & (CSIZE | PARENB | CSTOPB), tcflag_t(CS8));
    EXPECT_EQ(mode.c_cflag & CRTSCTS, 0u);
    EXPECT_EQ(mode.c_iflag & (IXON | IXOFF | IXANY), 0u);
    EXPECT_EQ(mode.c_cflag & (CREAD | CLOCAL), tcflag_t(CREAD | CLOCAL));
    EXPECT_EQ(mode.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(mode.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | PARMRK), 0u);
    EXPECT_EQ(mode.c_oflag & OPOST, 0u);
    EXPECT_EQ(mode.c_cc[VMIN], 0);
    EXPECT_EQ(mode.c_cc[VTIME], 0);
    DCB dcb;
    ASSERT_TRUE(GetCommState(port_, &dcb));
    EXPECT_EQ(dcb.BaudRate, r.rate);
    EXPECT_EQ(dcb.ByteSize, 8);
    EXPECT_EQ(dcb.Parity, NOPARITY);
    EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
    EXPECT_EQ(dcb.fOutxCtsFlow, 0u);
    EXPECT_EQ(dcb.fOutX, 0u);
    EXPECT_EQ(dcb.fInX, 0u);
    EXPECT_EQ(dcb.fRtsControl, unsigned(RTS_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fDtrControl, unsigned(DTR_CONTROL_ENABLE));
    EXPECT_EQ(dcb.fBinary, 1u);
    EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
    ASSERT_TRUE(CloseHandle(port_));
    port_ = INVALID_HANDLE_VALUE;
  }
}

TEST_F(PtyPort, FieldsTheToolLeavesAloneSurviveItsChange) {
  port_ = Open();
  ASSERT_NE(port_, INVALID_HANDLE_VALUE);
  DCB dcb;
  ASSERT_TRUE(GetCommState(port_, &dcb));
  // A pty carries eight data bits without parity, whatever it is told.
  dcb.BaudRate = 19200;
  dcb.StopBits = TWOSTOPBITS;
  dcb.fParity = 1;
  dcb.fOutxCtsFlow = 1;
  dcb.fRtsControl = RTS_CONTROL_HANDSHAKE;
  dcb.fOutX = 1;
  dcb.fInX = 1;
  dcb.XonChar = 0x05;
  dcb.XoffChar = 0x06;
  ASSERT_TRUE(SetCommState(port_, &dcb)) << GetLastError();

  // Read back and written back unchanged, the settings stay as they were.
  DCB before;
  ASSERT_TRUE(GetCommState(port_, &before));
  ASSERT_TRUE(SetCommState(port_, &before));
  DCB after;
  ASSERT_TRUE(GetCommState(port_, &after));
  EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0);
  EXPECT_EQ(before.BaudRate, 19200u);
  EXPECT_EQ(before.StopBits, TWOSTOPBITS);

  // A change of rate and frame only: the rest stays as it was set.
  after.BaudRate = 9600;
  after.ByteSize = 8;
  after.Parity = NOPARITY;
  after.StopBits = ONESTOPBIT;
  ASSERT_TRUE(SetCommState(port_, &after));
  DCB changed;
  ASSERT_TRUE(GetCommState(port_, &changed));
  EXPECT_EQ(changed.BaudRate, 9600u);
  EXPECT_EQ(changed.ByteSize, 8);
  EXPECT_EQ(changed.Parity, NOPARITY);
  EXPECT_EQ(changed.StopBits, ONESTOPBIT);
  EXPECT_EQ(changed.fParity, 1u);
  EXPECT_EQ(changed.fOutxCtsFlow, 1u);
  EXPECT_EQ(changed.fRtsControl, unsigned(RTS_CONTROL_HANDSHAKE));
  EXPECT_EQ(changed.fOutX, 1u);
  EXPECT_EQ(changed.fInX, 1u);
  EXPECT_EQ(changed.XonChar, 0x05);
  EXPECT_EQ(changed.XoffChar, 0x06);
  const termios mode = PeerMode();
  EXPECT_EQ(mode.c_iflag & (IXON | IXOFF | INPCK),
            tcflag_t(IXON | IXOFF | INPCK));
  EXPECT_NE(mode.c_cflag & CRTSCTS, 0u);
  EXPECT_EQ(mode.c_cc[VSTART], 0x05);
  EXPECT_EQ(mode.c_cc[VSTOP], 0x06);
}

TEST_F(PtyPort, RefusedSettingsFailAndLeaveTheLineAsItWas) {
  OpenAsTheTool(9600);
  const struct {
    const char *name;
    DWORD rate;
    BYTE byteSize;
    BYTE parity;
    BYTE stopBits;
  } refused[] = {
      {"a rate termios has no code for", 12345, 8, NOPARITY, ONESTOPBIT},
      {"rate 0", 0, 8, NOPARITY, ONESTOPBIT},
      {"nine data bits", 115200, 9, NOPARITY, ONESTOPBIT},
      {"no such parity", 115200, 8, 5, ONESTOPBIT},
      {"one and a half stop bits with eight data bits", 115200, 8, NOPARITY,
       ONE5STOPBITS},
  };
  for (const auto &r : refused) {
    SCOPED_TRACE(r.name);
    DCB dcb;
    ASSERT_TRUE(GetCommState(port_, &dcb));
    dcb.BaudRate = r.rate;
    dcb.ByteSize = r.byteSize;
    dcb.Parity = r.parity;
    dcb.StopBits = r.stopBits;
    EXPECT_FALSE(SetCommState(port_, &dcb));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    const termios mode = PeerMode();
    EXPECT_EQ(cfgetospeed(&mode), speed_t(B9600));
    EXPECT_EQ(mode.c_cflag & CSIZE, tcflag_t(CS8));
  }
}

TEST_F(PtyPort, HeldExclusivelyUntilClosed) {
  port_ = Open();
  ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
  int exclusive = 0;
  ASSERT_EQ(ioctl(peer_, TIOCGEXCL, &exclusive), 0);
  EXPECT_NE(exclusive, 0);

  const int freeFd = NextFreeFd();
  EXPECT_EQ(Open(), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
  EXPECT_EQ(NextFreeFd(), freeFd) << "the failed open left a descriptor open";

  ASSERT_TRUE(CloseHandle(port_));
  port_ = INVALID_HANDLE_VALUE;
  // The terminal outlives our descriptor (the peer still has it open): the
  // flag must not stay behind to refuse the next open.
  ASSERT_EQ(ioctl(peer_, TIOCGEXCL, &exclusive), 0);
  EXPECT_EQ(exclusive, 0);

  port_ = Open();
  EXPECT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
}

// Another program holds the port with TIOCEXCL but takes no lock (as most
// terminal programs do). Only TIOCEXCL can keep the tool out then, and it
// keeps out ordinary users only: root opens the port, and must leave the
// holder's flag as it found it.
TEST_F(PtyPort, ExclusiveHolderWithoutTheLock) {
  ASSERT_EQ(ioctl(peer_, TIOCEXCL), 0);
  const int freeFd = NextFreeFd();
  SetLastError(0);
  port_ = Open();
  int exclusive = 0;
  if (PassesExclusiveTerminals()) {
    ASSERT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
    ASSERT_TRUE(CloseHandle(port_));
    port_ = INVALID_HANDLE_VALUE;
    ASSERT_EQ(ioctl(peer_, TIOCGEXCL, &exclusive), 0);
    EXPECT_NE(exclusive, 0) << "the close cleared the holder's TIOCEXCL";
  } else {
    EXPECT_EQ(port_, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(NextFreeFd(), freeFd) << "the refused open left a descriptor";
  }
  // Once the holder lets go, the port opens for anybody.
  ASSERT_EQ(ioctl(peer_, TIOCNXCL), 0);
  if (port_ == INVALID_HANDLE_VALUE) port_ = Open();
  EXPECT_NE(port_, INVALID_HANDLE_VALUE) << GetLastError();
}

// The tool's uses of a port, each from open to close: the port is left
// with every setting it had, whatever the tool set meanwhile.
TEST_F(PtyPort, ClosedPortsAreLeftAsFound) {
  ASSERT_NO_FATAL_FAILURE(SetUpAsFound(peer_));
  const termios found = PeerMode();
  const struct {
    const char *name;
    std::vector<DWORD> rates;  // one open and close per rate
  } uses[] = {
      {"a turn at the first rate", {9600}},
      {"a turn with the reopen at the second rate", {9600, 115200}},
      {"a rescan after such a turn", {9600, 115200, 9600, 115200}},
  };
  for (const auto &use : uses) {
    SCOPED_TRACE(use.name);
    for (const DWORD rate : use.rates) {
      SCOPED_TRACE(rate);
      ASSERT_NO_FATAL_FAILURE(OpenAsTheTool(rate));
      ASSERT_NE(TermiosDifference(found, PeerMode()), "")
          << "the tool's settings never reached the port";
      DWORD written = 0;
      ASSERT_TRUE(WriteFile(port_, "AT\r", 3, &written, nullptr));
      ASSERT_EQ(ReadFromFd(master_, 3), "AT\r");  // raw: no CR to LF
      ASSERT_TRUE(CloseHandle(port_));
      port_ = INVALID_HANDLE_VALUE;
      EXPECT_EQ(TermiosDifference(found, PeerMode()), "");
    }
  }
}

TEST_F(PtyPort, ReadTakesNoMoreThanAsked) {
  OpenAsTheTool(115200);
  ASSERT_EQ(write(master_, "0123456789", 10), 10);
  char buffer[16];
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(port_, buffer, 4, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "0123");
  EXPECT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(std::string(buffer, got), "456789");
}

// A hang-up in the middle of the dialogue (a device unplugged): the read
// and the write fail, and the port is told as gone, once, in the system's
// words: its row shows only what came before.
TEST_F(PtyPort, HangUpEndsReadAndWriteWithAFailure) {
  ForgetPortReportForTesting();
  // Time-outs far beyond a test's patience: only the hang-up can end these.
  OpenAsTheTool(9600, {0, 0, 60000, 0, 60000});
  close(master_);
  master_ = -1;
  char buffer[16];
  DWORD got = 77;
  EXPECT_FALSE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
  DWORD written = 77;
  EXPECT_FALSE(WriteFile(port_, "AT\r", 3, &written, nullptr));
  EXPECT_EQ(written, 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_GEN_FAILURE));
  EXPECT_EQ(TakePortReport(),
            "smsprobe: /dev/" + device_.substr(4) +
                ": went away during its probe (" + std::strerror(EIO) +
                "): unplugged, or it reset itself; its row shows what it "
                "answered before\n");
}

// A port that answered and then gives nothing to the next command stopped
// answering, and is told so, once; one that is silent from its open on, or
// answers every time, is not.
TEST_F(PtyPort, APortThatStopsAnsweringIsTold) {
  ForgetPortReportForTesting();
  OpenAsTheTool(9600);
  char buffer[128];
  DWORD got = 0;
  EXPECT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(TakePortReport(), "") << "silent from the open on";
  for (int answer = 0; answer < 2; answer++) {
    ASSERT_EQ(write(master_, "OK\r\n", 4), 4);
    EXPECT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 4u);
  }
  EXPECT_EQ(TakePortReport(), "") << "answering";
  for (int silence = 0; silence < 2; silence++) {
    EXPECT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 0u);
  }
  EXPECT_EQ(TakePortReport(),
            "smsprobe: /dev/" + device_.substr(4) +
                ": stopped answering during its probe; its row shows what it "
                "answered before\n");
}

// After a --details query the row is out: a silence then, a modem still
// thinking or one that does not know the query, is not told as a port that
// stopped answering its probe. Bytes that merely begin like a query are
// none: after them it still is.
TEST_F(PtyPort, ASilenceAfterADetailsQueryIsNotTold) {
  const struct {
    std::string written;
    bool told;
  } cases[] = {{kOperatorQuery, false},
               {kSimFileCardQuery, false},
               {std::string(kOperatorQuery) + "X", true},
               {"AT+CSQ\r", true}};
  for (const auto &c : cases) {
    SCOPED_TRACE(c.written);
    ForgetPortReportForTesting();
    OpenAsTheTool(9600);
    char buffer[128];
    DWORD got = 0;
    DWORD written = 0;
    ASSERT_EQ(write(master_, "OK\r\n", 4), 4);
    EXPECT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 4u);
    EXPECT_TRUE(WriteFile(port_, c.written.data(), DWORD(c.written.size()),
                          &written, nullptr));
    EXPECT_TRUE(ReadFile(port_, buffer, sizeof buffer, &got, nullptr));
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(TakePortReport().find("stopped answering") != std::string::npos,
              c.told);
    CloseHandle(port_);
    port_ = INVALID_HANDLE_VALUE;
  }
}

TEST_F(PtyPort, WriteTimeOutIsNoFailure) {
  // Nobody reads the master: the line fills up and the write allowance ends
  // the write with part of the bytes sent.
  COMMTIMEOUTS timeouts = kToolTimeouts;  // with 200 ms for any write
  timeouts.WriteTotalTimeoutMultiplier = 0;
  timeouts.WriteTotalTimeoutConstant = 200;
  OpenAsTheTool(115200, timeouts);
  const std::vector<char> data(1 << 20, 'x');
  DWORD written = 0;
  EXPECT_TRUE(
      WriteFile(port_, data.data(), DWORD(data.size()), &written, nullptr));
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, data.size());
}

// ReadFile and WriteFile take their arguments alike: a missing buffer is
// refused when bytes are asked for, before any byte moves; no bytes need no
// buffer; the count may be left out.
TEST_F(PtyPort, ReadFileAndWriteFileCheckTheirArgumentsAlike) {
  OpenAsTheTool(9600);
  using Call = BOOL (*)(HANDLE, char *, DWORD, LPDWORD);
  const struct {
    const char *name;
    bool reading;
    Call call;
  } directions[] = {
      {"ReadFile", true,
       [](HANDLE h, char *buffer, DWORD size, LPDWORD count) {
         return ReadFile(h, buffer, size, count, nullptr);
       }},
      {"WriteFile", false,
       [](HANDLE h, char *buffer, DWORD size, LPDWORD count) {
         return WriteFile(h, buffer, size, count, nullptr);
       }},
  };
  const std::string line = "AT\r";
  for (const auto &d : directions) {
    SCOPED_TRACE(d.name);
    // For the reader, the line holds the bytes from the start: a refused
    // read must leave them queued.
    if (d.reading) {
      ASSERT_EQ(write(master_, line.data(), line.size()), ssize_t(line.size()));
    }
    DWORD count = 77;
    SetLastError(0);
    EXPECT_FALSE(d.call(port_, nullptr, DWORD(line.size()), &count));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(count, 0u);

    count = 77;
    EXPECT_TRUE(d.call(port_, nullptr, 0, &count)) << GetLastError();
    EXPECT_EQ(count, 0u);

    std::string buffer = d.reading ? std::string(line.size(), '\0') : line;
    EXPECT_TRUE(d.call(port_, &buffer[0], DWORD(buffer.size()), nullptr))
        << GetLastError();
    EXPECT_EQ(d.reading ? buffer : ReadFromFd(master_, line.size()), line);
  }
}

TEST(SerialHandles, InvalidHandlesAreRefusedAtOnce) {
  // Never opened, or the value a failed open leaves.
  const HANDLE handles[] = {INVALID_HANDLE_VALUE, nullptr,
                            reinterpret_cast<HANDLE>(LONG_PTR(200))};
  for (HANDLE h : handles) {
    SCOPED_TRACE(reinterpret_cast<LONG_PTR>(h));
    char buffer[8];
    DWORD count = 77;
    SetLastError(0);
    EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, &count, nullptr));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    count = 77;
    SetLastError(0);
    EXPECT_FALSE(WriteFile(h, "AT\r", 3, &count, nullptr));
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    DCB dcb{};
    SetLastError(0);
    EXPECT_FALSE(GetCommState(h, &dcb));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(SetCommState(h, &dcb));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    COMMTIMEOUTS t = kToolTimeouts;
    EXPECT_FALSE(SetCommTimeouts(h, &t));
    EXPECT_FALSE(SetupComm(h, 4096, 1024));
  }
}

TEST(SerialHandles, ClosedHandleIsRefused) {
  int master = -1;
  int slave = -1;
  char path[128] = {};
  ASSERT_EQ(openpty(&master, &slave, path, nullptr, nullptr), 0);
  const std::string device = Device(path + 5);
  const HANDLE h = CreateFileA(device.c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                               nullptr, OPEN_EXISTING, 0, nullptr);
  close(slave);
  close(master);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << GetLastError();
  ASSERT_TRUE(CloseHandle(h));
  char buffer[8];
  DWORD count = 77;
  EXPECT_FALSE(ReadFile(h, buffer, sizeof buffer, &count, nullptr));
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
}

// What is no terminal is never opened: opening and writing a device has
// effects of its own (a watchdog's countdown, the kernel's log). A device
// of another kind, a directory or a plain file below /dev: refused before
// any open, no descriptor taken, told once per scan.
TEST(SerialHandles, WhatIsNoTerminalIsNeverOpened) {
  ForgetPortReportForTesting();
  const std::string plain =
      "/dev/shm/smsprobe-test-" + std::to_string(getpid());
  FILE *file = fopen(plain.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  for (const std::string &name :
       std::vector<std::string>{"zero", "null", "pts", plain.substr(5)}) {
    SCOPED_TRACE(name);
    for (int attempt = 0; attempt < 2; attempt++) {
      const int freeFd = NextFreeFd();
      SetLastError(0);
      const HANDLE h =
          CreateFileA(Device(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                      nullptr, OPEN_EXISTING, 0, nullptr);
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_FUNCTION));
      EXPECT_EQ(NextFreeFd(), freeFd);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    EXPECT_EQ(TakePortReport(),
              "smsprobe: /dev/" + name +
                  ": not a terminal, so no serial port; not opened\n");
  }
  unlink(plain.c_str());
}

// What an open of NAME (\\.\NAME) does that must not happen: whether it
// gave a handle, its error, and whether it left a descriptor open. Tried
// twice, as a scan tries a port at both rates.
struct RefusedOpen {
  bool refused = true;
  DWORD error = 0;
  bool descriptorLeft = false;
};
RefusedOpen OpenTwice(const std::string &name) {
  RefusedOpen result;
  for (int attempt = 0; attempt < 2; attempt++) {
    const int freeFd = NextFreeFd();
    SetLastError(0);
    const HANDLE h =
        CreateFileA(Device(name).c_str(), GENERIC_READ | GENERIC_WRITE, 0,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    result.error = GetLastError();
    if (h != INVALID_HANDLE_VALUE) {
      result.refused = false;
      CloseHandle(h);
    }
    if (NextFreeFd() != freeFd) result.descriptorLeft = true;
  }
  return result;
}

// The system's own terminals are never opened, by whatever name they are
// reached: an open of the pty multiplexer makes a new pseudo-terminal, an
// AT written to the console, the controlling terminal or a virtual console
// lands on a screen. Each is known by its device's number, so links to it
// are refused too (in /dev/shm, where anybody may make them); refused before
// any open, no descriptor taken, told once per scan in words of its own.
// Virtual consoles from nodes made for the test (as root), or the
// machine's own where it has them.
TEST(SerialHandles, TheSystemsOwnTerminalsAreNeverOpened) {
  ForgetPortReportForTesting();
  const std::string tag = "shm/smsprobe-test-" + std::to_string(getpid());
  const std::string multiplexer =
      "the pseudo-terminal multiplexer, which makes a new pseudo-terminal at "
      "each open, no serial port; not opened";
  const std::string controlling =
      "the controlling terminal, no serial port; not opened";
  const std::string console = "the system console, no serial port; not opened";
  const std::string virtualConsole =
      "a virtual console, no serial port; not opened";
  struct Case {
    std::string name;    // below /dev
    std::string linkTo;  // a link made at NAME to this node, or ""
    dev_t made;          // a node made at NAME with this number, or 0
    std::string words;
  };
  const Case cases[] = {
      {"ptmx", "", 0, multiplexer},
      {"pts/ptmx", "", 0, multiplexer},
      {"tty", "", 0, controlling},
      {"console", "", 0, console},
      {"tty1", "", 0, virtualConsole},
      {tag + "-ptmx", "/dev/ptmx", 0, multiplexer},
      {tag + "-pts-ptmx", "../pts/ptmx", 0, multiplexer},
      {tag + "-tty", "/dev/tty", 0, controlling},
      {tag + "-console", "../console", 0, console},
      {tag + "-tty0", "", makedev(4, 0), virtualConsole},
      {tag + "-tty63", "", makedev(4, 63), virtualConsole},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = "/dev/" + c.name;
    if (!c.linkTo.empty()) {
      ASSERT_EQ(symlink(c.linkTo.c_str(), path.c_str()), 0) << path;
    }
    if (c.made != 0 && mknod(path.c_str(), S_IFCHR | 0600, c.made) != 0) {
      std::printf("[   NOTE   ] %s: not run here (mknod: %s; needs root)\n",
                  c.name.c_str(), std::strerror(errno));
      continue;
    }
    struct stat status {};
    if (stat(path.c_str(), &status) != 0) {
      std::printf("[   NOTE   ] %s: not run here (this machine has no %s)\n",
                  c.name.c_str(), path.c_str());
      unlink(path.c_str());
      continue;
    }
    const RefusedOpen open = OpenTwice(c.name);
    EXPECT_TRUE(open.refused);
    EXPECT_EQ(open.error, DWORD(ERROR_ACCESS_DENIED));
    EXPECT_FALSE(open.descriptorLeft);
    EXPECT_EQ(TakePortReport(), "smsprobe: " + path + ": " + c.words + "\n");
    if (!c.linkTo.empty() || c.made != 0) unlink(path.c_str());
  }
}

// A container's console is a pty bound over /dev/console: the node of that
// name is the console, whatever device it has. As root, in a mount
// namespace of a child's own, over a /dev of the test's own.
TEST(SerialHandles, TheConsoleIsTheConsoleWhateverItsDevice) {
  if (!PassesExclusiveTerminals()) {
    std::printf(
        "[   NOTE   ] not run here (needs root for the mount); the run as "
        "root has it\n");
    return;
  }
  char pattern[] = "/tmp/serial_port_test.XXXXXX";
  ASSERT_NE(mkdtemp(pattern), nullptr);
  const std::string dev = pattern;
  const std::string node = dev + "/console";
  FILE *file = fopen(node.c_str(), "w");
  ASSERT_NE(file, nullptr);
  fclose(file);
  int master = -1;
  int slave = -1;
  char pty[128] = {};
  ASSERT_EQ(openpty(&master, &slave, pty, nullptr, nullptr), 0);
  std::fflush(stdout);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (unshare(CLONE_NEWNS) != 0 ||
        mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount(pty, node.c_str(), nullptr, MS_BIND, nullptr) != 0) {
      _exit(2);
    }
    ForgetPortReportForTesting();
    SetDevRootForTesting(dev.c_str());
    const RefusedOpen open = OpenTwice("console");
    if (!open.refused) _exit(3);
    if (open.error != ERROR_ACCESS_DENIED || open.descriptorLeft) _exit(4);
    const std::string told = TakePortReport();
    _exit(told == "smsprobe: " + node +
                      ": the system console, no serial port; not opened\n"
              ? 0
              : 5);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status)) << status;
  // 2: no mount; 3: opened; 4: an error or a descriptor left; 5: the words.
  EXPECT_EQ(WEXITSTATUS(status), 0);
  close(slave);
  close(master);
  unlink(node.c_str());
  rmdir(dev.c_str());
}

// Each refused as not found, and told on standard error, once per scan
// however often it was tried (port_report.h).
TEST(SerialHandles, NamesThatReachNoDeviceBelowDevAreNotFound) {
  ForgetPortReportForTesting();
  struct Case {
    const char *name;  // below the device prefix
    const char *told;
    DWORD error = ERROR_FILE_NOT_FOUND;
  };
  const Case cases[] = {
      {"smsprobe-no-such-device",
       "smsprobe: /dev/smsprobe-no-such-device: no such device\n"},
      // below a node that is no directory (ENOTDIR)
      {"null/ttyUSB0", "smsprobe: /dev/null/ttyUSB0: no such device\n",
       ERROR_PATH_NOT_FOUND},
      // the parent of /dev
      {"..", "smsprobe: ..: not a name below /dev\n"},
      // /dev/null, but by way of leaving /dev
      {"../dev/null", "smsprobe: ../dev/null: not a name below /dev\n"},
      // the same, from below
      {"pts/../null", "smsprobe: pts/../null: not a name below /dev\n"},
      {"/dev/null", "smsprobe: /dev/null: not a name below /dev\n"},
      {"", "smsprobe: : not a name below /dev\n"},
  };
  for (const Case &c : cases) {
    const std::string device = Device(c.name);
    const char *name = device.c_str();
    SCOPED_TRACE(name);
    for (int attempt = 0; attempt < 2; attempt++) {
      const int freeFd = NextFreeFd();
      SetLastError(0);
      const HANDLE h = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0,
                                   nullptr, OPEN_EXISTING, 0, nullptr);
      EXPECT_EQ(h, INVALID_HANDLE_VALUE);
      EXPECT_EQ(GetLastError(), c.error);
      EXPECT_EQ(NextFreeFd(), freeFd);
      if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    }
    EXPECT_EQ(TakePortReport(), c.told);
  }
}

}  // namespace
