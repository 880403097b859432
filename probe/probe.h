// The AT probe: the only code that speaks to a modem.
//
// ProbeAllComm walks the port list once, after every port has been opened at
// the first rate. Each port's turn: its dash rule; "AT\r" (and, without an
// "OK", one close and reopen at the second rate and "AT\r" again);
// "AT+CCID\r" after which it waits kCardQueryPauseMs; "AT+CSQ\r"; then its
// row, with atFlag, cardNo and signal written whatever the modem answered;
// with --details, after the row, what the modem tells of itself
// (AskPortDetails, probe/details.h), which prints nothing.
// Beside the cells, the record keeps what the replies gave as data
// (atAnswered; cardDigits and cardWhole; rssi, ber and signalGiven), which
// the JSON document gives: nothing reads a cell back.
//
// ProbeAllCommInParallel (-p, --parallel) gives every port the same turn at
// the same time, each on a thread of its own, so that a pool of modems costs
// about the time of its slowest port rather than the sum of them all. Each
// turn's text is held back and printed whole, in list order, as soon as
// that port and every port before it are done: the table is the same bytes
// as one after another.
#pragma once

#include <cstddef>
#include <cstdint>

#include "console/table.h"
#include "console/texts.h"
#include "console/turn_output.h"
#include "serial/serial_line.h"

// The most bytes each read of a reply takes (the reply area holds one more,
// its terminator), and the pause between the card query and its read.
constexpr uint32_t kReplyMaxBytes = 128;
constexpr uint32_t kCardQueryPauseMs = 1100;

// The most bytes one port's turn prints, which its TurnText holds whole
// (console/turn_output.h): its dash rule; a failed write's message for each
// of its writes (the AT test at each rate, the card and the signal
// queries), each with the widest number; the reopen's GetCommState message
// (the longer of the two it can print: the other is "filure"); its widest
// row. --details adds nothing to it: its queries are written and read
// without a message (AskPortDetails prints nothing), and their blocks are
// printed after the table, not in a turn.
constexpr size_t kWritesPerTurn = 4;
template <size_t N>
constexpr size_t MessageBytes(const char (&)[N]) {
  return N - 1 - 2 + kLongestNumberBytes;  // its one %d, the widest number
}
constexpr size_t kLongestTurnTextBytes =
    kRuleWidth + 1 + kWritesPerTurn * MessageBytes(kWriteFailedFormat) +
    MessageBytes(kStateFailedFormat) + kLongestRowBytes;
static_assert(kLongestTurnTextBytes < kTurnTextBytes,
              "a turn's text is never cut");
static_assert(sizeof kOpenFailedText - 1 < MessageBytes(kStateFailedFormat),
              "the reopen's longer message is GetCommState's");

void ProbeAllComm();
void ProbeAllCommInParallel();
