// The read and write loops on a scripted port with a fake clock: every
// expected end time is exact, and no test waits in real time.
#include "platform/posix/read_write_loops.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "serial/serial_line.h"

namespace {

// All bits set, the Win32 MAXDWORD. As a read interval it asks for no waiting between bytes, so
// the cases that use it expect the read to end as soon as it has any.
constexpr DWORD kMaxDword = 0xFFFFFFFFu;

// The tool's time-outs (kPortTimeouts, serial/serial_line.h): a read ends
// kGapMs after its last byte, or at its allowance; a write at its own.
constexpr COMMTIMEOUTS kTool = kPortTimeouts;
constexpr int64_t kGapMs = kTool.ReadIntervalTimeout;
constexpr int64_t ReadAllowanceMs(DWORD asked) {
  return int64_t(kTool.ReadTotalTimeoutConstant) +
         int64_t(kTool.ReadTotalTimeoutMultiplier) * asked;
}
constexpr int64_t WriteAllowanceMs(DWORD count) {
  return int64_t(kTool.WriteTotalTimeoutConstant) +
         int64_t(kTool.WriteTotalTimeoutMultiplier) * count;
}
// The cases' moments are set around those figures: a byte at 400 ms is
// followed by the gap before a 128-byte read's allowance ends, one at
// 600 ms is not; pieces 90 ms apart are closer than the gap; room for a
// 30-byte write that comes back at 90 ms is in time, at 200 ms too late.
static_assert(400 + kGapMs < ReadAllowanceMs(128) &&
                  600 < ReadAllowanceMs(128) &&
                  600 + kGapMs > ReadAllowanceMs(128) && 90 < kGapMs &&
                  90 < WriteAllowanceMs(30) && 200 > WriteAllowanceMs(30),
              "the cases fit the tool's time-outs");
constexpr COMMTIMEOUTS kNone = {0, 0, 0, 0, 0};

enum EventKind {
  kBytes,    // `count` bytes arrive for the reader
  kRoom,     // the line takes `count` more bytes from the writer
  kHangUp,   // the device goes away
  kSignal,   // a signal interrupts whatever wait is running at that moment
  kIoError,  // the next read or write fails with EIO
};

// atMs is a moment on the port's clock, not a delay after the previous event, and a script must be
// in time order. count matters only to kBytes and kRoom.
struct Event {
  int64_t atMs;
  EventKind kind;
  size_t count;
};

// A port whose events come at fixed moments of its own clock. Bytes that
// arrive are numbered 0, 1, 2, ... (mod 256) so that order and content can
// be checked. A wait moves the clock to the next event or to its time-out.
class ScriptedIo final : public LoopIo {
 public:
  // room is what the writer can push before any kRoom event; the read tests pass 0.
  ScriptedIo(std::vector<Event> script, size_t room)
      : script_(std::move(script)), room_(room) {}

  // Only Wait moves this clock. Reads and writes take no time, which is what makes the end times
  // exact.
  int64_t NowMs() override { return now_; }

  IoWait WaitReadable(int timeoutMs) override {
    return Wait(timeoutMs, [this] { return !queued_.empty(); });
  }
  IoWait WaitWritable(int timeoutMs) override {
    return Wait(timeoutMs, [this] { return room_ > 0; });
  }

  ssize_t ReadSome(void *buffer, size_t count) override {
    // A wait stops at the first event that satisfies it, so others of the same moment may still be
    // pending. With 5 bytes and a hang-up both at 40, the wait returns on the bytes and the
    // hang-up takes effect here.
    TakeDueEvents();
    // A pending error goes before queued bytes and is reported once.
    if (ioError_) {
      ioError_ = false;
      errno = EIO;
      return -1;
    }
    // Hang-up counts only once the queue is empty, so bytes that came before it are still
    // delivered. After that 0 means end of file, while EAGAIN means nothing yet.
    if (queued_.empty()) {
      if (hungUp_) return 0;
      errno = EAGAIN;
      return -1;
    }
    const size_t n = count < queued_.size() ? count : queued_.size();
    queued_.copy(static_cast<char *>(buffer), n);
    queued_.erase(0, n);
    return static_cast<ssize_t>(n);
  }

  ssize_t WriteSome(const void *buffer, size_t count) override {
    TakeDueEvents();
    // Unlike a read, a write fails as soon as the device is gone, even with room left. The I/O
    // error is used up here; the hang-up stays.
    if (ioError_ || hungUp_) {
      ioError_ = false;
      errno = EIO;
      return -1;
    }
    if (room_ == 0) {
      errno = EAGAIN;
      return -1;
    }
    // A short write is normal: with room for 10 and 50 offered, 10 are accepted and the next
    // attempt gets EAGAIN until a kRoom event.
    const size_t n = count < room_ ? count : room_;
    accepted_.append(static_cast<const char *>(buffer), n);
    room_ -= n;
    return static_cast<ssize_t>(n);
  }

  size_t QueuedBytes() const { return queued_.size(); }
  const std::string &Accepted() const { return accepted_; }

 private:
  template <typename Ready>
  IoWait Wait(int timeoutMs, Ready ready) {
    TakeDueEvents();
    // A pending error counts as ready, so the caller learns of it from the read or write that
    // follows. Ready also goes before gone, which lets queued bytes be drained after a hang-up.
    if (ready() || ioError_) return kIoReady;
    if (hungUp_) return kIoGone;
    // A negative time-out means no limit. With 0 the limit is the present moment, whose events are
    // already applied, so the clock stays put.
    const int64_t limit = timeoutMs < 0 ? INT64_MAX : now_ + timeoutMs;
    // An event exactly at the limit still happens before the time-out.
    while (next_ < script_.size() && script_[next_].atMs <= limit) {
      const Event event = script_[next_++];
      now_ = event.atMs;
      // next_ has already moved on, so a signal interrupts one wait only. The clock keeps the time
      // spent: a signal at 200 leaves 428 ms of a 628 ms allowance, which the loop must work out
      // itself.
      if (event.kind == kSignal) return kIoInterrupted;
      Apply(event);
      // An event of no use to this wait, such as kRoom for a reader, moves the clock and the wait
      // goes on.
      if (ready() || ioError_) return kIoReady;
      if (hungUp_) return kIoGone;
    }
    // A real port would block forever here; the fake fails the test and reports the device gone
    // instead.
    if (timeoutMs < 0) {
      ADD_FAILURE() << "waits with no time limit and nothing left to come";
      return kIoGone;
    }
    now_ = limit;
    return kIoTimeout;
  }

  // Events up to now take effect; a signal that nobody waited through is
  // gone with its moment.
  void TakeDueEvents() {
    while (next_ < script_.size() && script_[next_].atMs <= now_) {
      Apply(script_[next_++]);
    }
  }

  void Apply(const Event &event) {
    switch (event.kind) {
      case kBytes:
        for (size_t i = 0; i < event.count; i++) {
          // arrived_ runs on across reads, so a later read continues the numbering where the
          // earlier one stopped.
          queued_ += static_cast<char>(arrived_++ & 0xFF);
        }
        break;
      case kRoom:
        room_ += event.count;
        break;
      case kHangUp:
        hungUp_ = true;
        break;
      case kIoError:
        ioError_ = true;
        break;
      case kSignal:
        break;
    }
  }

  std::vector<Event> script_;
  // Index of the first event not yet taken. It never goes back.
  size_t next_ = 0;
  int64_t now_ = 0;
  std::string queued_;
  size_t arrived_ = 0;
  size_t room_;
  std::string accepted_;
  bool hungUp_ = false;
  bool ioError_ = false;
};

// One byte every `everyMs` from firstMs to lastMs.
std::vector<Event> Trickle(int64_t firstMs, int64_t everyMs, int64_t lastMs) {
  std::vector<Event> script;
  // lastMs is included if a step lands on it, and everyMs must be positive or the loop never ends.
  // Trickle(10, 50, 5000) has 13 bytes by 628 ms, at 10, 60, ... 610.
  for (int64_t at = firstMs; at <= lastMs; at += everyMs) {
    script.push_back({at, kBytes, 1});
  }
  return script;
}

struct ReadCase {
  const char *name;
  COMMTIMEOUTS timeouts;
  DWORD asked;
  std::vector<Event> script;
  DWORD wantGot;
  // The clock starts at 0, so this is also how long the call took.
  int64_t wantEndMs;
  // A time-out is 0 here, even with fewer bytes than asked; EIO goes with a hang-up or read error,
  // and wantGot still counts what came before it.
  int wantErr;
  size_t wantLeftQueued;
};

TEST(ReadLoop, EndsAsTheTimeOutsSay) {
  const ReadCase cases[] = {
      {"nothing arrives: the whole allowance, its constant + N",
       kTool,
       128,
       {},
       0,
       ReadAllowanceMs(128),
       0,
       0},
      {"nothing arrives, one byte asked",
       kTool,
       1,
       {},
       0,
       ReadAllowanceMs(1),
       0,
       0},
      {"burst then silence: interval after the last byte",
       kTool,
       128,
       {{40, kBytes, 10}, {45, kBytes, 20}},
       30,
       45 + kGapMs,
       0,
       0},
      {"interval timer starts only with the first byte",
       kTool,
       128,
       {{400, kBytes, 3}},
       3,
       400 + kGapMs,
       0,
       0},
      {"total allowance cuts the interval short",
       kTool,
       128,
       {{600, kBytes, 3}},
       3,
       ReadAllowanceMs(128),
       0,
       0},
      {"pieces closer than the interval add up to the count",
       kTool,
       8,
       {{30, kBytes, 5}, {120, kBytes, 3}},
       8,
       120,
       0,
       0},
      {"more than asked: at once, the rest stays queued",
       kTool,
       8,
       {{30, kBytes, 20}},
       8,
       30,
       0,
       12},
      {"a trickle that never stops ends at the total allowance", kTool, 128,
       Trickle(10, 50, 5000), DWORD((ReadAllowanceMs(128) - 10) / 50 + 1),
       ReadAllowanceMs(128), 0, 0},
      {"hang-up with nothing: at once",
       kTool,
       128,
       {{200, kHangUp, 0}},
       0,
       200,
       EIO,
       0},
      {"hang-up after a burst: at once, with the burst",
       kTool,
       128,
       {{40, kBytes, 5}, {70, kHangUp, 0}},
       5,
       70,
       EIO,
       0},
      {"bytes queued at a hang-up are still taken",
       kTool,
       128,
       {{40, kBytes, 5}, {40, kHangUp, 0}},
       5,
       40,
       EIO,
       0},
      {"read error: at once", kTool, 128, {{30, kIoError, 0}}, 0, 30, EIO, 0},
      {"signal before any byte: the total allowance still holds",
       kTool,
       128,
       {{200, kSignal, 0}},
       0,
       ReadAllowanceMs(128),
       0,
       0},
      {"signal inside the interval: the interval still holds",
       kTool,
       128,
       {{20, kBytes, 4}, {50, kSignal, 0}},
       4,
       20 + kGapMs,
       0,
       0},
      {"no time-outs: waits for every byte asked",
       kNone,
       6,
       {{1000, kBytes, 3}, {5000, kBytes, 3}},
       6,
       5000,
       0,
       0},
      {"interval MAXDWORD, no totals: what is queued, at once",
       {kMaxDword, 0, 0, 0, 0},
       10,
       {{0, kBytes, 4}, {5, kBytes, 4}},
       4,
       0,
       0,
       0},
      {"interval MAXDWORD, no totals, nothing queued: at once",
       {kMaxDword, 0, 0, 0, 0},
       10,
       {{5, kBytes, 4}},
       0,
       0,
       0,
       0},
      {"MAXDWORD interval and multiplier: returns with the first bytes",
       {kMaxDword, kMaxDword, 300, 0, 0},
       10,
       {{120, kBytes, 3}},
       3,
       120,
       0,
       0},
      {"MAXDWORD interval and multiplier, nothing: the constant",
       {kMaxDword, kMaxDword, 300, 0, 0},
       10,
       {},
       0,
       300,
       0,
       0},
      {"nothing asked: at once", kTool, 0, {{10, kBytes, 4}}, 0, 0, 0, 0},
  };
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedIo io(c.script, 0);
    std::vector<BYTE> buffer(c.asked + 1, 0xEE);
    DWORD got = 12345;
    const int err = RunReadLoop(io, c.timeouts, buffer.data(), c.asked, &got);
    EXPECT_EQ(got, c.wantGot);
    EXPECT_EQ(io.NowMs(), c.wantEndMs);
    EXPECT_EQ(err, c.wantErr);
    EXPECT_EQ(io.QueuedBytes(), c.wantLeftQueued);
    for (DWORD i = 0; i < got && i < c.asked; i++) {
      ASSERT_EQ(buffer[i], BYTE(i)) << "byte " << i;
    }
    // Nothing is written past the bytes received.
    for (size_t i = got; i < buffer.size(); i++) {
      ASSERT_EQ(buffer[i], 0xEE) << "byte " << i;
    }
  }
}

TEST(ReadLoop, ANextReadTakesWhatTheLastLeftQueued) {
  ScriptedIo io({{30, kBytes, 20}}, 0);
  BYTE first[8];
  BYTE second[32];
  DWORD got = 0;
  ASSERT_EQ(RunReadLoop(io, kTool, first, sizeof first, &got), 0);
  ASSERT_EQ(got, 8u);
  ASSERT_EQ(RunReadLoop(io, kTool, second, sizeof second, &got), 0);
  ASSERT_EQ(got, 12u);
  for (DWORD i = 0; i < got; i++) EXPECT_EQ(second[i], BYTE(8 + i));
  // The second read had its bytes at once and then waited one interval.
  EXPECT_EQ(io.NowMs(), 30 + kGapMs);
}

struct WriteCase {
  const char *name;
  COMMTIMEOUTS timeouts;
  DWORD count;
  size_t room;  // what the line takes at once
  std::vector<Event> script;
  // Bytes accepted before a time-out or failure still count.
  DWORD wantSent;
  int64_t wantEndMs;
  int wantErr;
};

TEST(WriteLoop, SendsWithinTheAllowance) {
  const WriteCase cases[] = {
      {"the line takes it all", kTool, 20, 1000, {}, 20, 0, 0},
      {"stalled line: a time-out at its allowance, and no failure",
       kTool,
       50,
       10,
       {},
       10,
       WriteAllowanceMs(50),
       0},
      {"room comes back in time",
       kTool,
       30,
       10,
       {{40, kRoom, 10}, {90, kRoom, 100}},
       30,
       90,
       0},
      {"room comes back too late",
       kTool,
       30,
       10,
       {{200, kRoom, 100}},
       10,
       WriteAllowanceMs(30),
       0},
      {"hang-up while waiting: at once, a failure",
       kTool,
       30,
       10,
       {{60, kHangUp, 0}},
       10,
       60,
       EIO},
      {"write error: at once, a failure",
       kTool,
       30,
       0,
       {{0, kIoError, 0}},
       0,
       0,
       EIO},
      {"a signal does not end the wait early",
       kTool,
       30,
       10,
       {{50, kSignal, 0}},
       10,
       WriteAllowanceMs(30),
       0},
      {"no write time-outs: waits until all went out",
       kNone,
       30,
       10,
       {{5000, kRoom, 100}},
       30,
       5000,
       0},
      {"nothing to send", kTool, 0, 0, {}, 0, 0, 0},
  };
  for (const WriteCase &c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedIo io(c.script, c.room);
    std::string data;
    for (DWORD i = 0; i < c.count; i++) data += char('A' + i % 26);
    DWORD sent = 12345;
    const int err = RunWriteLoop(io, c.timeouts, data.data(), c.count, &sent);
    EXPECT_EQ(sent, c.wantSent);
    EXPECT_EQ(io.NowMs(), c.wantEndMs);
    EXPECT_EQ(err, c.wantErr);
    EXPECT_EQ(io.Accepted(), data.substr(0, c.wantSent));
  }
}

}  // namespace
