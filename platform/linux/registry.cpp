// The registry as the tool sees it on Linux: one key whose values are the
// machine's serial ports (port_discovery.h). Each value's data is the port's
// name ("ttyUSB0", "pts/3"), which the tool turns into the device name
// \\.\ttyUSB0; its name is the path the name stands for (/dev/ttyUSB0). The
// list is taken when the key is opened, so an enumeration sees one
// consistent set of ports.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/linux/below_dev.h"
#include "platform/linux/port_discovery.h"
#include "platform/platform.h"
#include "platform/posix/scan_hooks.h"

namespace {

constexpr DWORD kRegSz = 1;  // the type of a text value
constexpr char kSerialCommKey[] = "Hardware\\DeviceMap\\SerialComm";

struct RegistryValue {
  std::string name;
  std::string data;
};

// Open keys: a key is its index here plus one, far below the predefined
// keys' values, so neither 0 nor HKEY_LOCAL_MACHINE is ever handed out.
constexpr int kMaxOpenKeys = 16;
struct OpenKey {
  bool open;
  std::vector<RegistryValue> values;
};
OpenKey OpenKeys[kMaxOpenKeys];

OpenKey *KeyOf(HKEY key) {
  const LONG_PTR index = reinterpret_cast<LONG_PTR>(key) - 1;
  if (index < 0 || index >= kMaxOpenKeys || !OpenKeys[index].open) {
    return nullptr;
  }
  return &OpenKeys[index];
}

// The key's values: the list taken afresh.
std::vector<RegistryValue> ListPorts() {
  const std::vector<PortIdentity> &ports = DiscoverPorts();
  std::vector<RegistryValue> values;
  values.reserve(ports.size());
  for (const PortIdentity &port : ports) {
    values.push_back(RegistryValue{DevPath(port.facts.name), port.facts.name});
  }
  return values;
}

}  // namespace

LSTATUS RegOpenKeyExA(HKEY key, LPCSTR subKey, DWORD, REGSAM, PHKEY result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  // Windows compares key names without regard to case.
  if (key != HKEY_LOCAL_MACHINE || subKey == nullptr ||
      strcasecmp(subKey, kSerialCommKey) != 0) {
    return ERROR_FILE_NOT_FOUND;
  }
  for (int i = 0; i < kMaxOpenKeys; i++) {
    if (!OpenKeys[i].open) {
      OpenKeys[i].open = true;
      // The tool takes its port list: a scan starts (scan_hooks.h).
      StartScan();
      OpenKeys[i].values = ListPorts();
      *result = reinterpret_cast<HKEY>(static_cast<LONG_PTR>(i + 1));
      return ERROR_SUCCESS;
    }
  }
  return ERROR_TOO_MANY_OPEN_FILES;
}

LSTATUS RegEnumValueA(HKEY key, DWORD index, LPSTR valueName,
                      LPDWORD valueNameSize, LPDWORD, LPDWORD type, LPBYTE data,
                      LPDWORD dataSize) {
  const OpenKey *open = KeyOf(key);
  if (open == nullptr) return ERROR_INVALID_HANDLE;
  if (valueName == nullptr || valueNameSize == nullptr) {
    return ERROR_INVALID_PARAMETER;
  }
  if (index >= open->values.size()) return ERROR_NO_MORE_ITEMS;
  const RegistryValue &value = open->values[index];

  // Sizes count the terminating NUL on the way in.
  if (value.name.size() + 1 > *valueNameSize) return ERROR_MORE_DATA;
  const DWORD dataNeeded = static_cast<DWORD>(value.data.size() + 1);
  if (data != nullptr && (dataSize == nullptr || dataNeeded > *dataSize)) {
    if (dataSize != nullptr) *dataSize = dataNeeded;
    return ERROR_MORE_DATA;
  }

  std::memcpy(valueName, value.name.c_str(), value.name.size() + 1);
  *valueNameSize = static_cast<DWORD>(value.name.size());
  if (type != nullptr) *type = kRegSz;
  if (data != nullptr) std::memcpy(data, value.data.c_str(), dataNeeded);
  if (dataSize != nullptr) *dataSize = dataNeeded;
  return ERROR_SUCCESS;
}

LSTATUS RegCloseKey(HKEY key) {
  if (key == HKEY_LOCAL_MACHINE)
    return ERROR_SUCCESS;  // predefined, never open
  OpenKey *open = KeyOf(key);
  if (open == nullptr) return ERROR_INVALID_HANDLE;
  open->open = false;
  open->values.clear();
  open->values.shrink_to_fit();
  return ERROR_SUCCESS;
}
