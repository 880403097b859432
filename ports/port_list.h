// The port list: one PortRecord for every serial port the system publishes,
// in a singly linked list behind a sentinel head.
//
// EnumCommPorts builds it at the start of each scan cycle; CloseAllComm and
// FreeCommPorts take it down at the end. Four rules keep it sound:
//  - PortHead and PortCursor are shared by every subsystem. A walk sets
//    PortCursor to the head's next, acts on the record under it and steps on
//    until it is null; walks never nest.
//  - The operations on one port act on the record under PortCursor and never
//    move it.
//  - PortCursor is the calling thread's own: a scan that probes every port
//    in parallel gives each port's thread its record under its own PortCursor,
//    and the thread of the walk keeps its own. One after another there is
//    one thread and so one PortCursor, as there always was.
//  - The list owns its records: FreeCommPorts releases them all, and nothing
//    of one cycle's list outlives that cycle.
#pragma once

#include <cstdint>

#include "platform/platform.h"
#include "platform/port_name_length.h"
#include "ports/port_details.h"

struct PortRecord {
  HANDLE handle;        // last open attempt's handle, or INVALID_HANDLE_VALUE
  char cardNo[25];      // SIM card number text, or the not-read marker
  char portName[kDeviceNameBytes];  // device name: \\.\ and the registry data
  char signal[12];      // signal quality text, or the no-signal marker
  char atFlag[7];       // "OK", or the no-AT marker
  int32_t unavailable;  // 1 when the last open or configuration failed
  int32_t baudRate;     // rate of the last successful open
  // What the card query learnt of the card's number, beside its cell: the
  // value's digits (a trailing filler F dropped; empty when the value held
  // anything else, or none came), at most the 22 of the longest ICCID, and
  // cardWhole 1 when they are the whole number: none cut off by this field
  // or by the end of the read.
  char cardDigits[23];
  int32_t cardWhole;
  // What the signal query learnt beside its cell: the reply's RSSI and BER
  // as numbers, with signalGiven 1 when the reply gave them both (else 0,
  // and the two 0).
  int32_t rssi;
  int32_t ber;
  int32_t signalGiven;
  // 1 when the modem answered the AT test, at either rate: atFlag holds
  // "OK".
  int32_t atAnswered;
  // The system's error for the last open that failed (GetLastError() of
  // CreateFileA); 0 when the last open worked, or none was made.
  uint32_t openError;
  PortDetails details;  // --details only: what the modem told of itself
  PortRecord *next;
};

extern PortRecord *PortHead;
extern thread_local PortRecord *PortCursor;

void EnumCommPorts();
// Closes the record's handle, if it holds one. A record whose open failed
// holds INVALID_HANDLE_VALUE, which Windows reads as the current process:
// that value is never passed to CloseHandle.
void ClosePortHandle(const PortRecord &record);
void CloseAllComm();
// Tells the system what the scan learnt of each port that it may not see
// for itself (NotePortOutcome, platform/beyond_win32.h): the error of a
// refused open, and whether the modem answered AT. A walk of the list,
// after the probe and before the document or the prompt.
void TellPortOutcomes();
void FreeCommPorts();
