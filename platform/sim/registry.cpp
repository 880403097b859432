// The simulated registry: the SerialComm key, whose values a test adds
// (AddRegistryValue) and whose failures it scripts.
#include <cstring>
#include <string>

#include "platform/sim/world.h"

namespace sim {
namespace {

constexpr char kSerialCommKey[] = "Hardware\\DeviceMap\\SerialComm";
const HKEY kSerialCommHandle = reinterpret_cast<HKEY>(LONG_PTR{0x77});

}  // namespace

void AddRegistryValue(const std::string &name, const std::string &data) {
  TheWorld->values.push_back({name, data});
}
void RemoveRegistryValue(size_t index) {
  TheWorld->values.erase(TheWorld->values.begin() + static_cast<long>(index));
}
void SetRegistryKeyMissing() { TheWorld->keyMissing = true; }
void SetRegistryErrorAt(DWORD index, LONG code) {
  TheWorld->errorIndex = index;
  TheWorld->errorCode = code;
}

}  // namespace sim

using sim::TheWorld;

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD options, REGSAM access,
                      PHKEY result) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("RegOpenKeyExA(%s, %s, %u, 0x%X)",
           key == HKEY_LOCAL_MACHINE ? "HKLM" : "?", subKey, options, access);
  if (key != HKEY_LOCAL_MACHINE ||
      std::strcmp(subKey, sim::kSerialCommKey) != 0 || TheWorld->keyMissing) {
    return ERROR_FILE_NOT_FOUND;
  }
  TheWorld->keyOpen = true;
  *result = sim::kSerialCommHandle;
  return ERROR_SUCCESS;
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName,
                      LPDWORD valueNameSize, LPDWORD reserved, LPDWORD type,
                      LPBYTE data, LPDWORD dataSize) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("RegEnumValueA(%u, name=%u, reserved=%s, type=%s, data=%u)", index,
           *valueNameSize, reserved ? "set" : "null", type ? "set" : "null",
           *dataSize);
  if (key != sim::kSerialCommHandle || !TheWorld->keyOpen) {
    return ERROR_INVALID_HANDLE;
  }
  if (index >= TheWorld->errorIndex) return TheWorld->errorCode;
  if (index >= TheWorld->values.size()) return ERROR_NO_MORE_ITEMS;
  const sim::RegistryValue &value = TheWorld->values[index];
  if (value.name.size() + 1 > *valueNameSize ||
      value.data.size() + 1 > *dataSize) {
    return ERROR_MORE_DATA;
  }
  std::memcpy(valueName, value.name.c_str(), value.name.size() + 1);
  std::memcpy(data, value.data.c_str(), value.data.size() + 1);
  *valueNameSize = static_cast<DWORD>(value.name.size());
  *dataSize = static_cast<DWORD>(value.data.size() + 1);
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("RegCloseKey");
  if (key != sim::kSerialCommHandle || !TheWorld->keyOpen) {
    return ERROR_INVALID_HANDLE;
  }
  TheWorld->keyOpen = false;
  return ERROR_SUCCESS;
}
