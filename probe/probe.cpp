#include "probe/probe.h"

#include <cstring>
#include <new>

#include "console/table.h"
#include "console/texts.h"
#include "console/turn_output.h"
#include "platform/at_test.h"
#include "ports/port_list.h"
#include "probe/details.h"
#include "probe/reply.h"
#include "serial/serial_line.h"

namespace {


constexpr char kCardQuery[] = "AT+CCID\r";
constexpr char kSignalQuery[] = "AT+CSQ\r";

// One reply area for the whole walk, one more byte for the terminator; each
// thread has its own, so a port probed in parallel with others reads
// nothing of theirs.
thread_local char ReplyArea[kReplyMaxBytes + 1];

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

void MarkNoSignal() {
  StoreText(PortCursor->signal, kNoSignal);
  PortCursor->rssi = 0;
  PortCursor->ber = 0;
  PortCursor->signalGiven = 0;
}

void MarkCardNotRead() {
  StoreText(PortCursor->cardNo, kCardNotRead);
  PortCursor->cardDigits[0] = '\0';
  PortCursor->cardWhole = 0;
  MarkNoSignal();
}

// The dialogue of one port's turn, between its rule and its row.
void ProbePort() {
  if (!ReplyContains(Ask(kAtTest, 0), kAtAnswer)) {
    // One fallback: the modem may run at the second rate only.
    ClosePortHandle(*PortCursor);
    ReopenCommFast();
    if (!ReplyContains(Ask(kAtTest, 0), kAtAnswer)) {
      StoreText(PortCursor->atFlag, kNoAt);
      PortCursor->atAnswered = 0;
      MarkCardNotRead();
      return;
    }
  }

  StoreText(PortCursor->atFlag, kAtOk);
  PortCursor->atAnswered = 1;
  const char *card = Ask(kCardQuery, kCardQueryPauseMs);
  ReplyValue cardValue{};
  if (ReplyContains(card, "ERROR") || !ReplyContains(card, "CCID") ||
      !TakeValue(card, kCardQuery, ValueLine::kPrefixedOrDigits,
                 PortCursor->cardNo, sizeof PortCursor->cardNo, &cardValue)) {
    MarkCardNotRead();
    return;
  }
  PortCursor->cardWhole = CardDigits(cardValue, PortCursor->cardDigits,
                                     sizeof PortCursor->cardDigits)
                              ? 1
                              : 0;

  const char *signal = Ask(kSignalQuery, 0);
  ReplyValue signalValue{};
  if (!TakeValue(signal, kSignalQuery, ValueLine::kPrefixed, PortCursor->signal,
                 sizeof PortCursor->signal, &signalValue)) {
    MarkNoSignal();
    return;
  }
  int rssi = 0;
  int ber = 0;
  PortCursor->signalGiven = SignalQuality(signalValue, &rssi, &ber) ? 1 : 0;
  PortCursor->rssi = rssi;
  PortCursor->ber = ber;
}

// One port's whole turn, on the record under PortCursor: rule, dialogue, row,
// and with --details what the modem tells after it (probe/details.h).
void TakeTurn() {
  PrintPortRule();
  ProbePort();
  PrintPortRow(*PortCursor);
  AskPortDetails();
}

// A port's turn when every port is probed in parallel: its record, the thread
// that runs its turn, and the text that the turn prints.
struct PortTurn {
  PortRecord *record;
  HANDLE thread;
  TurnText text;
};

// Each thread's reservation of stack. A turn's deepest path (the reopen's
// open, the Linux layer's reasons) needs far less; the little that is used is
// all that costs memory.
constexpr SIZE_T kTurnStackBytes = SIZE_T{256} * 1024;

DWORD WINAPI TakeTurnOnItsThread(LPVOID parameter) {
  PortTurn *turn = static_cast<PortTurn *>(parameter);
  PortCursor = turn->record;
  PrintInto(&turn->text);
  TakeTurn();
  PrintInto(nullptr);
  PortCursor = nullptr;
  return 0;
}

}  // namespace

void ProbeAllCommInParallel() {
  // No list at all: the scan could not allocate its head.
  if (PortHead == nullptr) return;
  size_t count = 0;
  for (PortCursor = PortHead->next; PortCursor != nullptr;
       PortCursor = PortCursor->next) {
    count++;
  }
  PortTurn *turns = count == 0 ? nullptr : new (std::nothrow) PortTurn[count];
  if (turns == nullptr) {
    // Nothing to probe, or no room for the turns: one after another, which
    // prints the same.
    ProbeAllComm();
    return;
  }

  // Every port's turn starts at once, each on a thread of its own...
  size_t index = 0;
  for (PortCursor = PortHead->next; PortCursor != nullptr;
       PortCursor = PortCursor->next, index++) {
    turns[index].record = PortCursor;
    turns[index].text.bytes[0] = '\0';
    turns[index].text.length = 0;
    turns[index].thread = CreateThread(
        nullptr, kTurnStackBytes, TakeTurnOnItsThread, &turns[index],
        STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
  }
  // ...and each is printed whole as soon as it and every turn before it are
  // done. A turn whose thread could not be started is taken here, in its
  // place, printing straight out as one after another.
  for (index = 0; index < count; index++) {
    PortTurn &turn = turns[index];
    if (turn.thread == nullptr) {
      PortCursor = turn.record;
      TakeTurn();
      continue;
    }
    WaitForSingleObject(turn.thread, INFINITE);
    CloseHandle(turn.thread);
    PrintText("%s", turn.text.bytes);
  }
  delete[] turns;
  PortCursor = nullptr;
}

void ProbeAllComm() {
  // No list at all: the scan could not allocate its head.
  if (PortHead == nullptr) return;
  for (PortCursor = PortHead->next; PortCursor != nullptr;
       PortCursor = PortCursor->next) {
    TakeTurn();
  }
}
