// The AT probe: the only code that speaks to a modem.
//
// ProbeAllComm walks the port list once, after every port has been opened at
// the first rate. Each port's turn: its dash rule; "AT\r" (and, without an
// "OK", one close and reopen at the second rate and "AT\r" again);
// "AT+CCID\r" after which it waits 1100 ms; "AT+CSQ\r"; then its row, with
// atFlag, cardNo and signal written whatever the modem answered; with
// --details, after the row, what the modem tells of itself (AskPortDetails,
// probe/details.h), which prints nothing.
//
// ProbeAllCommAtOnce (-p, --parallel) gives every port the same turn at the
// same time, each on a thread of its own, so that a pool of modems costs
// about the time of its slowest port rather than the sum of them all. Each
// turn's text is held back and printed whole, in list order, as soon as
// that port and every port before it are done: the table is the same bytes
// as one after another.
#pragma once

void ProbeAllComm();
void ProbeAllCommAtOnce();
