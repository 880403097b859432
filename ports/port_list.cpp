#include "ports/port_list.h"

#include <cstring>
#include <new>

#include "platform/beyond_win32.h"

PortRecord *PortHead = nullptr;
thread_local PortRecord *PortCursor = nullptr;

namespace {

constexpr char kSerialCommKey[] = "Hardware\\DeviceMap\\SerialComm";
constexpr DWORD kRegistryBufferSize = 256;

// A zeroed record, or null when the heap is exhausted.
PortRecord *NewPortRecord() {
  PortRecord *record = new (std::nothrow) PortRecord;
  if (record != nullptr) {
    std::memset(record, 0, sizeof *record);
    record->handle = INVALID_HANDLE_VALUE;
  }
  return record;
}

}  // namespace

void EnumCommPorts() {
  PortHead = NewPortRecord();
  PortCursor = PortHead;
  if (PortHead == nullptr) return;

  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kSerialCommKey, 0, KEY_READ, &key) !=
      0) {
    return;
  }
  for (DWORD index = 0;; index++) {
    // The device-name buffer is prepared afresh for every value.
    char deviceName[sizeof PortHead->portName];
    std::memcpy(deviceName, kDevicePrefix, sizeof kDevicePrefix);

    char valueName[kRegistryBufferSize];
    char data[kRegistryBufferSize];
    DWORD valueNameSize = kRegistryBufferSize;
    DWORD dataSize = kRegistryBufferSize;
    if (RegEnumValueA(key, index, valueName, &valueNameSize, nullptr, nullptr,
                      reinterpret_cast<LPBYTE>(data), &dataSize) != 0) {
      break;
    }
    // The data should be a terminated text; never trust it to be.
    data[dataSize < kRegistryBufferSize ? dataSize : kRegistryBufferSize - 1] =
        '\0';

    // A name that does not fit the record is skipped rather than cut: a cut
    // name could open a different port.
    const size_t dataLength = std::strlen(data);
    if (dataLength >= sizeof deviceName - kDevicePrefixLength) continue;
    std::memcpy(deviceName + kDevicePrefixLength, data, dataLength + 1);

    PortRecord *record = NewPortRecord();
    if (record == nullptr) break;  // keep what was listed so far
    std::memcpy(record->portName, deviceName,
                kDevicePrefixLength + dataLength + 1);
    record->next = nullptr;
    PortCursor->next = record;
    PortCursor = record;
  }
  RegCloseKey(key);
}

void ClosePortHandle(const PortRecord &record) {
  if (record.handle != INVALID_HANDLE_VALUE) CloseHandle(record.handle);
}

void CloseAllComm() {
  if (PortHead == nullptr) return;
  for (PortCursor = PortHead->next; PortCursor != nullptr;
       PortCursor = PortCursor->next) {
    ClosePortHandle(*PortCursor);
  }
}

void TellPortOutcomes() {
  if (PortHead == nullptr) return;
  for (PortCursor = PortHead->next; PortCursor != nullptr;
       PortCursor = PortCursor->next) {
    NotePortOutcome(PortCursor->portName, PortCursor->openError,
                    PortCursor->atAnswered != 0);
  }
}

void FreeCommPorts() {
  if (PortHead == nullptr) return;
  PortRecord *record = PortHead->next;
  while (record != nullptr) {
    PortRecord *next = record->next;
    delete record;
    record = next;
  }
  delete PortHead;
  PortHead = nullptr;
}
