// --details: what a port's modem tells of itself, its SIM and its network,
// asked in the port's turn after its row, so that the table's own dialogue
// and row are those of a scan without it, byte for byte.
//
// AskPortDetails acts on the record under PortCursor. With DetailsAsked set
// (console/arguments.h) and a modem that answered AT, it sends the queries of
// platform/detail_queries.h one after another, in this order: AT+CGMI,
// AT+CGMM, AT+CGMR, AT+CGSN, AT+CPIN?, AT+CIMI, AT+CREG?, AT+CEREG?,
// AT+COPS?; then, when AT+CCID gave no card number and the SIM is not known
// to be missing, AT+QCCID, AT+ICCID, AT+CICCID, AT^ICCID? and AT+CRSM's read
// of EF_ICCID, until one gives one. What the replies say goes into the
// record's PortDetails (ports/port_details.h); nothing is printed.
//
// Each reply is read under the port's own time-outs, 128 bytes a read as the
// table's, until its final result code comes; a query whose answer has not
// begun may wait for it kDetailsAnswerWaitMs (a modem still searching answers
// AT+COPS? late). A reply that ends without a final result ends the dialogue,
// since the rest of it would fall into the next query's reply. The whole
// dialogue of one port never takes more than kDetailsBoundMs: no query is
// written, and no read begun, that the bound could not hold to its time-out.
//
// Nothing is written to the SIM or to the modem's settings. The tool never
// sends ATE, AT+CMEE, AT+CREG=, AT+CEREG= or a PIN: the parsers take every
// reply as the modem's settings make it, so those settings are left as the
// tool found them, for the program that uses the modem after it.
#pragma once

#include "platform/platform.h"

constexpr DWORD kDetailsBoundMs = 5000;
constexpr DWORD kDetailsAnswerWaitMs = 2500;

void AskPortDetails();
