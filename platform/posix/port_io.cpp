// A port's Win32 I/O on POSIX, for the ports that a side opened
// (port_side.h): its time-outs, and ReadFile and WriteFile, which wait
// within them (read_write_loops.h) on the port's descriptor, non-blocking
// for its whole life (descriptor_io.h).
//
// What a port's dialogue shows is told to the side, which words it
// (port_side.h): a device gone, a port that stopped answering, and a port
// whose modem answers the AT test. That last is learnt from the bytes that
// cross here: a read after a write of the AT test that brought its answer
// (platform/at_test.h) is exactly the reply whose answer the row shows,
// since the probe reads one reply per command and looks for the answer in
// its text up to the first zero byte. Nothing of the tool's own records is
// read from down here.
#include <cerrno>
#include <cstring>

#include "platform/at_test.h"
#include "platform/detail_queries.h"
#include "platform/platform.h"
#include "platform/posix/descriptor_io.h"
#include "platform/posix/errors.h"
#include "platform/posix/handles.h"
#include "platform/posix/port_side.h"
#include "platform/posix/read_write_loops.h"

namespace {

HandleSlot *PortSlot(HANDLE handle) { return SlotOf(handle, kHandlePort); }

bool IsAtTest(LPCVOID buffer, DWORD count) {
  return buffer != nullptr && count == sizeof kAtTest - 1 &&
         std::memcmp(buffer, kAtTest, count) == 0;
}

// Whether the COUNT bytes at BYTES, as text up to the first zero byte,
// hold the answer.
bool HoldsAtAnswer(const char *bytes, DWORD count) {
  const size_t length = strnlen(bytes, count);
  const size_t want = sizeof kAtAnswer - 1;
  for (size_t i = 0; i + want <= length; i++) {
    if (std::memcmp(bytes + i, kAtAnswer, want) == 0) return true;
  }
  return false;
}

// RunReadLoop or RunWriteLoop, which differ only in the constness of the
// buffer.
template <typename Buffer>
using PortLoop = int (*)(LoopIo &, const COMMTIMEOUTS &, Buffer, DWORD,
                         DWORD *);

// What ReadFile and WriteFile share: the count out-parameter zeroed first,
// the handle and the buffer checked, the loop run on the port's descriptor
// under the handle's time-outs, the bytes it moved counted even when it
// failed, and its errno as the last error.
template <typename Buffer>
BOOL RunOnPort(PortLoop<Buffer> loop, HANDLE handle, Buffer buffer, DWORD count,
               LPDWORD done) {
  if (done != nullptr) *done = 0;
  HandleSlot *slot = PortSlot(handle);
  if (slot == nullptr) return FALSE;
  if (buffer == nullptr && count != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  DescriptorIo io(slot->fd);
  DWORD moved = 0;
  const int err = loop(io, slot->timeouts, buffer, count, &moved);
  if (done != nullptr) *done = moved;
  if (err != 0) {
    // The device gone (unplugged, reset, its pty's master closed): its row
    // shows what came before, which the side's report says.
    if (err == EIO || err == ENXIO || err == ENODEV) {
      PortWentAway(*slot->port, err);
    }
    SetLastErrorFromErrno(err);
    return FALSE;
  }
  return TRUE;
}

}  // namespace

BOOL SetupComm(HANDLE handle, DWORD, DWORD) {
  // The kernel sizes a terminal's queues itself; there is nothing to set.
  return PortSlot(handle) != nullptr ? TRUE : FALSE;
}

BOOL SetCommTimeouts(HANDLE handle, LPCOMMTIMEOUTS timeouts) {
  HandleSlot *slot = PortSlot(handle);
  if (slot == nullptr) return FALSE;
  if (timeouts == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  slot->timeouts = *timeouts;
  return TRUE;
}

BOOL WriteFile(HANDLE handle, LPCVOID buffer, DWORD toWrite, LPDWORD written,
               LPOVERLAPPED) {
  const BOOL ok = RunOnPort(RunWriteLoop, handle, buffer, toWrite, written);
  // Whether or not it went out: the probe reads a reply all the same.
  HandleSlot *slot = KindOf(handle) == kHandlePort ? PortSlot(handle) : nullptr;
  if (slot != nullptr) slot->lastWriteWasAtTest = IsAtTest(buffer, toWrite);
  if (slot != nullptr && IsDetailQuery(buffer, toWrite)) {
    slot->askedDetails = true;
  }
  return ok;
}

BOOL ReadFile(HANDLE handle, LPVOID buffer, DWORD toRead, LPDWORD received,
              LPOVERLAPPED) {
  DWORD got = 0;
  const BOOL ok = RunOnPort(RunReadLoop, handle, buffer, toRead, &got);
  if (received != nullptr) *received = got;
  // The bytes count as read even when the read then failed (a hang-up):
  // the probe judges them.
  HandleSlot *slot = KindOf(handle) == kHandlePort ? PortSlot(handle) : nullptr;
  if (slot == nullptr) return ok;
  if (slot->lastWriteWasAtTest && got > 0 &&
      HoldsAtAnswer(static_cast<const char *>(buffer), got)) {
    PortAnsweredAtTest(*slot->port);
  }
  // The probe reads one reply to each command: a port that answered one and
  // then gives nothing to the next stopped answering, and its row (a SIM
  // "not read", no signal) would otherwise read as the card's fault. Once
  // the --details queries have begun, the row is out: a query the modem
  // takes long over, or never answers, is no fault of the probe's.
  if (got > 0) {
    slot->heardSome = true;
  } else if (ok && toRead > 0 && slot->heardSome && !slot->askedDetails) {
    PortStoppedAnswering(*slot->port);
  }
  return ok;
}
