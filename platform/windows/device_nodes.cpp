// Windows' device nodes and SERIALCOMM (device_nodes.h), through SetupAPI's
// W functions. The properties of Windows Vista and later
// (SetupDiGetDevicePropertyW: DEVPKEY_Device_Parent, _ProblemCode,
// _BusReportedDeviceDesc) are in Windows 7; where one is not given the
// configuration manager's older calls stand in (CM_Get_Parent,
// CM_Get_DevNode_Status), which mingw-w64 takes from setupapi.dll too.
// Wine's CM_Get_DevNode_Status succeeds without writing its outputs: they
// are set before the call.
#include "platform/windows/device_nodes.h"

#include <windows.h>
// The order matters: setupapi.h needs windows.h first, and the property
// keys of devpkey.h are defined here, in this file alone (initguid.h).
// clang-format off
#include <cfgmgr32.h>
#include <devpropdef.h>
#include <initguid.h>
#include <devpkey.h>
#include <setupapi.h>
// clang-format on

#include <cstdio>

namespace {

// Bounds on what one property may be: an id or a name is far shorter.
constexpr DWORD kPropertyBytes = 4096;
constexpr DWORD kInstanceIdChars = 512;
constexpr DWORD kSerialCommValues = 4096;

std::string GuidText(const GUID &guid) {
  char text[40];
  std::snprintf(text, sizeof text,
                "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                static_cast<unsigned long>(guid.Data1), guid.Data2, guid.Data3,
                guid.Data4[0], guid.Data4[1], guid.Data4[2], guid.Data4[3],
                guid.Data4[4], guid.Data4[5], guid.Data4[6], guid.Data4[7]);
  return text;
}

// The strings of a REG_SZ or REG_MULTI_SZ value of SIZE bytes at DATA.
std::vector<std::string> Strings(const wchar_t *data, DWORD size) {
  std::vector<std::string> strings;
  const DWORD count = size / sizeof(wchar_t);
  DWORD start = 0;
  for (DWORD i = 0; i <= count; i++) {
    if (i == count || data[i] == L'\0') {
      if (i > start)
        strings.push_back(Utf8Of(std::wstring(data + start, i - start)));
      start = i + 1;
    }
  }
  return strings;
}

std::vector<std::string> RegistryStrings(HDEVINFO set, SP_DEVINFO_DATA *node,
                                         DWORD property) {
  wchar_t data[kPropertyBytes / sizeof(wchar_t) + 1];
  DWORD type = 0;
  DWORD size = 0;
  if (!SetupDiGetDeviceRegistryPropertyW(set, node, property, &type,
                                         reinterpret_cast<BYTE *>(data),
                                         kPropertyBytes, &size) ||
      (type != REG_SZ && type != REG_MULTI_SZ)) {
    return {};
  }
  return Strings(data, size);
}

std::string RegistryString(HDEVINFO set, SP_DEVINFO_DATA *node,
                           DWORD property) {
  const std::vector<std::string> strings = RegistryStrings(set, node, property);
  return strings.empty() ? "" : strings.front();
}

std::string PropertyString(HDEVINFO set, SP_DEVINFO_DATA *node,
                           const DEVPROPKEY &key) {
  wchar_t data[kPropertyBytes / sizeof(wchar_t) + 1];
  DEVPROPTYPE type = 0;
  DWORD size = 0;
  if (!SetupDiGetDevicePropertyW(set, node, &key, &type,
                                 reinterpret_cast<BYTE *>(data), kPropertyBytes,
                                 &size, 0) ||
      type != DEVPROP_TYPE_STRING) {
    return "";
  }
  const std::vector<std::string> strings = Strings(data, size);
  return strings.empty() ? "" : strings.front();
}

unsigned long ProblemCode(HDEVINFO set, SP_DEVINFO_DATA *node) {
  ULONG code = 0;
  DEVPROPTYPE type = 0;
  DWORD size = 0;
  if (SetupDiGetDevicePropertyW(set, node, &DEVPKEY_Device_ProblemCode, &type,
                                reinterpret_cast<BYTE *>(&code), sizeof code,
                                &size, 0) &&
      type == DEVPROP_TYPE_UINT32) {
    return code;
  }
  ULONG status = 0;
  ULONG problem = 0;
  if (CM_Get_DevNode_Status(&status, &problem, node->DevInst, 0) ==
          CR_SUCCESS &&
      (status & DN_HAS_PROBLEM) != 0) {
    return problem;
  }
  return 0;
}

std::string ParentId(HDEVINFO set, SP_DEVINFO_DATA *node) {
  const std::string parent = PropertyString(set, node, DEVPKEY_Device_Parent);
  if (!parent.empty()) return parent;
  DEVINST parentNode = 0;
  wchar_t id[kInstanceIdChars] = {};
  if (CM_Get_Parent(&parentNode, node->DevInst, 0) != CR_SUCCESS ||
      CM_Get_Device_IDW(parentNode, id, kInstanceIdChars - 1, 0) !=
          CR_SUCCESS) {
    return "";
  }
  return Utf8Of(id);
}

// A string value of the device's hardware key (DIREG_DEV: its "Device
// Parameters") or of its driver's key (DIREG_DRV).
std::string KeyString(HDEVINFO set, SP_DEVINFO_DATA *node, DWORD which,
                      const wchar_t *name) {
  HKEY key = SetupDiOpenDevRegKey(set, node, DICS_FLAG_GLOBAL, 0, which,
                                  KEY_QUERY_VALUE);
  if (key == INVALID_HANDLE_VALUE) return "";
  wchar_t data[256] = {};
  DWORD type = 0;
  DWORD size = sizeof data - sizeof(wchar_t);
  const LONG status = RegQueryValueExW(key, name, nullptr, &type,
                                       reinterpret_cast<BYTE *>(data), &size);
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || type != REG_SZ) return "";
  const std::vector<std::string> strings = Strings(data, size);
  return strings.empty() ? "" : strings.front();
}

}  // namespace

std::string Utf8Of(const std::wstring &text) {
  if (text.empty()) return "";
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(),
                                       static_cast<int>(text.size()), nullptr,
                                       0, nullptr, nullptr);
  if (size <= 0) return "";
  std::string utf8(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      &utf8[0], size, nullptr, nullptr);
  return utf8;
}

std::wstring Utf16Of(const std::string &text) {
  if (text.empty()) return L"";
  const int size = MultiByteToWideChar(
      CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (size <= 0) return L"";
  std::wstring wide(static_cast<size_t>(size), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()),
                      &wide[0], size);
  return wide;
}

std::vector<DeviceNode> ReadDeviceNodes() {
  std::vector<DeviceNode> nodes;
  const HDEVINFO set = SetupDiGetClassDevsW(nullptr, nullptr, nullptr,
                                            DIGCF_ALLCLASSES | DIGCF_PRESENT);
  if (set == INVALID_HANDLE_VALUE) return nodes;
  SP_DEVINFO_DATA data{};
  data.cbSize = sizeof data;
  for (DWORD index = 0; SetupDiEnumDeviceInfo(set, index, &data); index++) {
    wchar_t id[kInstanceIdChars] = {};
    if (!SetupDiGetDeviceInstanceIdW(set, &data, id, kInstanceIdChars - 1,
                                     nullptr)) {
      continue;
    }
    DeviceNode node;
    node.instanceId = Utf8Of(id);
    node.classGuid = GuidText(data.ClassGuid);
    node.friendlyName = RegistryString(set, &data, SPDRP_FRIENDLYNAME);
    node.deviceDesc = RegistryString(set, &data, SPDRP_DEVICEDESC);
    node.hardwareIds = RegistryStrings(set, &data, SPDRP_HARDWAREID);
    node.manufacturer = RegistryString(set, &data, SPDRP_MFG);
    node.service = RegistryString(set, &data, SPDRP_SERVICE);
    node.parentId = ParentId(set, &data);
    node.problemCode = ProblemCode(set, &data);
    if (SameName(node.classGuid, kPortsClass)) {
      node.portName = KeyString(set, &data, DIREG_DEV, L"PortName");
    } else if (SameName(node.classGuid, kModemClass)) {
      node.portName = KeyString(set, &data, DIREG_DRV, L"AttachedTo");
      if (node.portName.empty()) {
        node.portName = KeyString(set, &data, DIREG_DEV, L"PortName");
      }
    }
    if (node.instanceId.compare(0, 4, "USB\\") == 0) {
      node.busDescription =
          PropertyString(set, &data, DEVPKEY_Device_BusReportedDeviceDesc);
    }
    nodes.push_back(node);
  }
  SetupDiDestroyDeviceInfoList(set);
  return nodes;
}

std::vector<std::string> ReadSerialComm() {
  std::vector<std::string> ports;
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) {
    return ports;
  }
  for (DWORD index = 0; index < kSerialCommValues; index++) {
    wchar_t name[256];
    wchar_t data[256] = {};
    DWORD nameLength = 256;
    DWORD size = sizeof data - sizeof(wchar_t);
    DWORD type = 0;
    const LONG status =
        RegEnumValueW(key, index, name, &nameLength, nullptr, &type,
                      reinterpret_cast<BYTE *>(data), &size);
    if (status == ERROR_NO_MORE_ITEMS) break;
    if (status != ERROR_SUCCESS || type != REG_SZ) continue;
    const std::vector<std::string> strings = Strings(data, size);
    if (!strings.empty()) ports.push_back(strings.front());
  }
  RegCloseKey(key);
  return ports;
}
