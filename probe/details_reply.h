// The replies to the --details queries (platform/detail_queries.h), and what
// each becomes in a port's PortDetails. Pure: text in, a value or "not given"
// out; nothing here reads a port or prints.
//
// A reply is taken as modems send it: with the command's echo ahead of it or
// without, with or without blank lines and the command's own prefix
// ("+CGMR: ..." or the bare text), values quoted or not, and lines that came
// unasked (RING, +CPIN: READY, ^RSSI:99) before the answer. The answer ends
// at its final result code (OK, ERROR, +CME ERROR: N or its text); nothing
// after it is taken. Every text kept is cut to its field and made printable
// (StoreValue, probe/reply.h).
#pragma once

#include <cstddef>

#include "ports/port_details.h"

// The reply holds a final result code on a line of its own: OK, ERROR,
// +CME ERROR:, +CMS ERROR:, or a maker's refusal in words (COMMAND NOT
// SUPPORT, TOO MANY PARAMETERS).
bool ReplyHasFinalResult(const char *reply);

// The reply holds a line beside the echo of `command` and blank lines: the
// modem has begun to answer.
bool ReplyHasAnswer(const char *reply, const char *command);

// A text the modem identifies itself by, the answer to AT+CGMI, AT+CGMM or
// AT+CGMR (`command`): the line with the command's prefix, or its V.250 one
// (+GMI:, +GMM:, +GMR:), else the first line of the answer's own; a label
// some makers put ahead of the text (Manufacturer:, Model:, Revision:) is
// dropped. False, field untouched, when the answer holds none.
bool TakeIdentity(const char *reply, const char *command, char *field,
                  size_t fieldSize);

// A number of digits alone, least to most of them: the IMEI of AT+CGSN, the
// IMSI of AT+CIMI. The same lines as TakeIdentity, quoted or not, an IMEI:
// label dropped.
bool TakeDigits(const char *reply, const char *command, size_t least,
                size_t most, char *field, size_t fieldSize);

// The SIM's state from the reply to AT+CPIN?: its +CPIN: code (READY, SIM
// PIN, SIM PUK, NOT INSERTED, ...), bare or prefixed, or its CME error, by
// number or by text (10 not inserted, 11 PIN, 12 PUK, 13 failure, 14 busy,
// 15 wrong SIM).
SimState TakeSimState(const char *reply);

// A registration from the reply to AT+CREG? or AT+CEREG? (`command`):
// "+CREG: <n>,<stat>[,<lac>,<ci>[,...]]", or, where only an unsolicited line
// came, "+CREG: <stat>[,<lac>,<ci>]"; prefixed or bare.
Registration TakeRegistration(const char *reply, const char *command);

// The operator from the reply to AT+COPS?, "+COPS: <mode>,<format>,<oper>"
// and the access technology: its name or its numeric code as the modem gives
// it. False when the modem names none (no operator chosen: "+COPS: 0").
bool TakeOperator(const char *reply, char *field, size_t fieldSize);

// A card's number from a maker's card command (AT+QCCID, AT+ICCID,
// AT+CICCID, AT^ICCID?): the value of a +QCCID:, +ICCID:, ^ICCID:, +CCID:
// or ICCID: line, or a line of digits alone; its digits in order (a number
// that comes as the card stores it, each pair of digits swapped, "98..."
// for an ICCID's "89...", put back), the filler F dropped, into digits
// (size bytes). Only 18 to 22 digits make a card's number (ITU-T E.118).
bool TakeMakerCardNumber(const char *reply, char *digits, size_t size);

// A card's number from AT+CRSM=176,12258,0,0,10, "+CRSM: <sw1>,<sw2>,
// <response>": with sw1 144 or 145 (the card's "done"), the response's
// bytes are EF_ICCID's, two digits each, the low one first, F the filler.
bool TakeSimFileCardNumber(const char *reply, char *digits, size_t size);
