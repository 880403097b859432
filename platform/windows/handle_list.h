// Who holds a COM port, from the system's list of every process's handles
// (NtQuerySystemInformation's extended handle list, which any user may
// read): the part that takes no Windows call, so that the Linux build's
// tests check it too (tests/windows/). handle_holders.cpp reads the list
// and looks at the handles in the order given here.
//
// A handle is looked at by duplicating it into this process, asking its
// type (GetFileType: only a character device can be a port; a name query
// on some pipes never returns) and then its object's name, which is the
// port's device (\Device\Serial6, \Device\QCUSB_COM7_2), as QueryDosDeviceW
// gives it for COM7. Each look is a few system calls, and a machine has
// 100,000 handles and more: so only files are looked at, and those opened
// as a port is (for reading and writing) first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One handle of the list.
struct HandleEntry {
  uint64_t pid;
  uint64_t handle;
  uint32_t access;     // the access it was opened with
  uint16_t typeIndex;  // the kind of object (file, event, key, ...)
};

// The entries of ENTRIES to look at for a port's holder, as indexes, in the
// order to look at them: the handles to files (those whose type is
// FILETYPE) of other processes than SELF; first those with both read and
// write access to the data, as a program opens a port, then those with
// either, then the rest; within each, the processes with fewer handles
// first (a gateway holds a few hundred, a browser or a service host
// thousands), each process's handles together.
std::vector<size_t> HandlesToExamine(const std::vector<HandleEntry> &entries,
                                     uint16_t fileType, uint64_t self);

// Whether a handle whose object is named HANDLENAME is one of the port's
// device, whose names are DEVICENAMES: the same but for the case of ASCII
// letters. Under Wine a handle's name is its Unix device's as a DOS path
// (\??\Z:\dev\pts\20), which one of DEVICENAMES then is too.
bool HandleNamesDevice(const std::wstring &handleName,
                       const std::vector<std::wstring> &deviceNames);

// The name of the device a handle has, under Wine, for the Unix path that
// Wine's mapping gives a COM port (HKLM\Software\Wine\Ports): \??\ and the
// path as Wine's DOS name of it (Z:\dev\pts\20).
std::wstring WineHandleName(const std::wstring &dosPath);

// The file name of a program's path: holder.exe of C:\Tools\holder.exe.
std::wstring ProgramFileName(const std::wstring &path);
