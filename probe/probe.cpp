#include "probe/probe.h"

#include <cstring>

#include "console/table.h"
#include "console/texts.h"
#include "platform/at_test.h"
#include "ports/port_list.h"
#include "probe/reply.h"
#include "serial/serial_line.h"

namespace {

constexpr uint32_t kReplyMaxBytes = 128;
constexpr DWORD kCardQueryPauseMs = 1100;

constexpr char kCardQuery[] = "AT+CCID\r";
constexpr char kSignalQuery[] = "AT+CSQ\r";

// One reply area for the whole walk; one more byte for the terminator.
char ReplyArea[kReplyMaxBytes + 1];

template <size_t N>
void StoreText(char (&field)[N], const char *text) {
  std::strncpy(field, text, N - 1);
  field[N - 1] = '\0';
}

// Sends a command on the current port, waits pauseMs, and returns the text
// of exactly the bytes that the following read brought.
const char *Ask(const char *command, DWORD pauseMs) {
  // A failed write has printed its message; the reply is read all the same.
  WriteComm(PortCursor->handle, command,
            static_cast<uint32_t>(std::strlen(command)));
  if (pauseMs != 0) Sleep(pauseMs);
  const uint32_t count =
      ReadComm(PortCursor->handle, ReplyArea, kReplyMaxBytes);
  return ReplyText(ReplyArea, count);
}

void MarkCardNotRead() {
  StoreText(PortCursor->cardNo, kCardNotRead);
  StoreText(PortCursor->signal, kNoSignal);
}

// The dialogue of one port's turn, between its rule and its row.
void ProbePort() {
  if (!ReplyContains(Ask(kAtTest, 0), kAtAnswer)) {
    // One fallback: the modem may run at the second rate only.
    ClosePortHandle(*PortCursor);
    ReopenCommFast();
    if (!ReplyContains(Ask(kAtTest, 0), kAtAnswer)) {
      StoreText(PortCursor->atFlag, kNoAt);
      MarkCardNotRead();
      return;
    }
  }

  StoreText(PortCursor->atFlag, kAtOk);
  const char *card = Ask(kCardQuery, kCardQueryPauseMs);
  if (ReplyContains(card, "ERROR") || !ReplyContains(card, "CCID") ||
      !TakeValue(card, kCardQuery, PortCursor->cardNo,
                 sizeof PortCursor->cardNo)) {
    MarkCardNotRead();
    return;
  }

  const char *signal = Ask(kSignalQuery, 0);
  if (!TakeValue(signal, kSignalQuery, PortCursor->signal,
                 sizeof PortCursor->signal)) {
    StoreText(PortCursor->signal, kNoSignal);
  }
}

}  // namespace

void ProbeAllComm() {
  // No list at all: the scan could not allocate its head.
  if (PortHead == nullptr) return;
  for (PortCursor = PortHead->next; PortCursor != nullptr;
       PortCursor = PortCursor->next) {
    PrintPortRule();
    ProbePort();
    PrintPortRow(*PortCursor);
  }
}
