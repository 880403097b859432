// The AT probe: the only code that speaks to a modem.
//
// ProbeAllComm walks the port list once, after every port has been opened at
// the first rate. Each port's turn: its dash rule; "AT\r" (and, without an
// "OK", one close and reopen at the second rate and "AT\r" again);
// "AT+CCID\r" after which it waits 1100 ms; "AT+CSQ\r"; then its row, with
// atFlag, cardNo and signal written whatever the modem answered.
#pragma once

void ProbeAllComm();
