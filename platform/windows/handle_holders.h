// Who holds the COM ports whose open was refused as in use, from the
// system's list of every process's handles (handle_list.h), read once per
// scan and only when a port is busy (scan_report.cpp). The list comes from
// ntdll (NtQuerySystemInformation, class 64, the extended handle list;
// NtQueryObject for a handle's name), reached through GetProcAddress, so
// that the .exe imports nothing of ntdll.
//
// Any user may read the list; a process of another user, or a service, can
// be looked into only by an administrator. The look ends as soon as every
// busy port has a holder: a port is held by one program, and the first
// handle found to it names that program. The look is bounded: it runs on
// a thread of its own, and the scan waits for it kHolderSearchMs at most
// (a name query that never returns cannot stall it); past that, the ports
// whose holders were not found are told as such (HolderSight::kCut).
#pragma once

#include <string>
#include <vector>

#include "platform/port_facts.h"
#include "platform/windows/scan_words.h"

// The most a scan waits for the holders of its busy ports.
constexpr unsigned long kHolderSearchMs = 90;

struct FoundHolders {
  std::vector<PortHolderFact> holders;  // pid and program file (holder.exe)
  HolderSight sight = HolderSight::kOutOfSight;
};

// The holders of each of PORTS (COM7), in their order.
std::vector<FoundHolders> FindHandleHolders(
    const std::vector<std::string> &ports);
