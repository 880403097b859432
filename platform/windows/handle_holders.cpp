// Who holds a COM port, from the handle list (handle_holders.h).
#include "platform/windows/handle_holders.h"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <map>
#include <new>

#include "platform/windows/device_nodes.h"
#include "platform/windows/handle_list.h"

namespace {

// ntdll's calls and structures, as Windows documents them (winternl.h's
// NtQuerySystemInformation and NtQueryObject; the extended handle entry,
// which Windows XP and later give).
using QuerySystemInformation = LONG(WINAPI *)(ULONG, PVOID, ULONG, PULONG);
using QueryObject = LONG(WINAPI *)(HANDLE, ULONG, PVOID, ULONG, PULONG);
constexpr ULONG kSystemExtendedHandleInformation = 64;
constexpr ULONG kObjectNameInformation = 1;
constexpr LONG kInfoLengthMismatch = static_cast<LONG>(0xC0000004);

struct SystemHandleEntry {
  PVOID object;
  ULONG_PTR pid;
  ULONG_PTR handle;
  ULONG access;
  USHORT creatorBackTraceIndex;
  USHORT typeIndex;
  ULONG attributes;
  ULONG reserved;
};
struct SystemHandleList {
  ULONG_PTR count;
  ULONG_PTR reserved;
  SystemHandleEntry entries[1];
};
struct ObjectName {
  USHORT length;
  USHORT maximumLength;
  PWSTR buffer;
};

// The list is read into a buffer that grows to what the system asks for,
// up to this: 4 MB holds 100,000 entries of 40 bytes.
constexpr ULONG kFirstListBytes = 1u << 20;
constexpr ULONG kMostListBytes = 64u << 20;

// One search, shared by the scan's thread and the search's own: the thread
// that leaves it last frees it (a search past its time is left to end on
// its own).
struct Search {
  LONG users = 2;
  ULONGLONG deadline = 0;
  std::vector<std::vector<std::wstring>> deviceNames;  // per port
  std::vector<std::vector<DWORD>> pids;                // per port, found
  bool complete = false;  // every handle to look at was looked at
};

void Leave(Search *search) {
  if (InterlockedDecrement(&search->users) == 0) delete search;
}

// The names the port's device has: QueryDosDevice's (\Device\Serial6), and
// under Wine the Unix device its mapping gives, as a handle's name has it.
std::vector<std::wstring> DeviceNamesOf(const std::string &port) {
  std::vector<std::wstring> names;
  const std::wstring wide = Utf16Of(port);
  wchar_t targets[1024] = {};
  const DWORD got = QueryDosDeviceW(wide.c_str(), targets, 1023);
  for (DWORD at = 0; at < got && targets[at] != L'\0';) {
    const std::wstring target(targets + at);
    names.push_back(target);
    at += static_cast<DWORD>(target.size()) + 1;
  }
  // Wine only: kernel32's wine_get_dos_file_name, and the ports Wine's
  // mapping gives (HKLM\Software\Wine\Ports), which Windows has neither of.
  using DosFileName = LPWSTR(CDECL *)(LPCSTR);
  const auto dosFileName =
      reinterpret_cast<DosFileName>(reinterpret_cast<void *>(GetProcAddress(
          GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
  HKEY key = nullptr;
  if (dosFileName != nullptr &&
      RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Wine\\Ports", 0,
                    KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
    wchar_t unixPath[512] = {};
    DWORD size = sizeof unixPath - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, wide.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE *>(unixPath),
                         &size) == ERROR_SUCCESS &&
        type == REG_SZ) {
      const std::string path = Utf8Of(unixPath);
      LPWSTR dosPath = dosFileName(path.c_str());
      if (dosPath != nullptr) {
        names.push_back(WineHandleName(dosPath));
        HeapFree(GetProcessHeap(), 0, dosPath);
      }
    }
    RegCloseKey(key);
  }
  return names;
}

// The handle list, or nullptr (freed with std::free).
SystemHandleList *ReadHandleList(QuerySystemInformation query) {
  ULONG size = kFirstListBytes;
  for (;;) {
    void *buffer = std::malloc(size);
    if (buffer == nullptr) return nullptr;
    ULONG needed = 0;
    const LONG status =
        query(kSystemExtendedHandleInformation, buffer, size, &needed);
    if (status >= 0) return static_cast<SystemHandleList *>(buffer);
    std::free(buffer);
    // The list grows while it is read: room for what it asks and more.
    if (status != kInfoLengthMismatch || size >= kMostListBytes) return nullptr;
    const ULONG next = needed > size ? needed + needed / 4 : size * 2;
    size = next < kMostListBytes ? next : kMostListBytes;
  }
}

// The type of a file's handle: that of a handle of this process's own to a
// character device, NUL, found in the list.
bool FileTypeIndex(const SystemHandleList &list, HANDLE own, USHORT *type) {
  const ULONG_PTR self = GetCurrentProcessId();
  for (ULONG_PTR i = 0; i < list.count; i++) {
    const SystemHandleEntry &entry = list.entries[i];
    if (entry.pid == self && entry.handle == reinterpret_cast<ULONG_PTR>(own)) {
      *type = entry.typeIndex;
      return true;
    }
  }
  return false;
}

// The name of the object HANDLE is to, in this process.
std::wstring HandleName(QueryObject query, HANDLE handle) {
  alignas(ObjectName) BYTE buffer[2048];
  ULONG length = 0;
  if (query(handle, kObjectNameInformation, buffer,
            sizeof buffer - sizeof(wchar_t), &length) < 0) {
    return L"";
  }
  const ObjectName *name = reinterpret_cast<const ObjectName *>(buffer);
  if (name->buffer == nullptr) return L"";
  return std::wstring(name->buffer, name->length / sizeof(wchar_t));
}

void Look(Search *search) {
  const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return;
  const auto querySystem =
      reinterpret_cast<QuerySystemInformation>(reinterpret_cast<void *>(
          GetProcAddress(ntdll, "NtQuerySystemInformation")));
  const auto queryObject = reinterpret_cast<QueryObject>(
      reinterpret_cast<void *>(GetProcAddress(ntdll, "NtQueryObject")));
  if (querySystem == nullptr || queryObject == nullptr) return;
  const HANDLE own =
      CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  SystemHandleList *list = ReadHandleList(querySystem);
  USHORT fileType = 0;
  const bool typed = list != nullptr && own != INVALID_HANDLE_VALUE &&
                     FileTypeIndex(*list, own, &fileType);
  if (own != INVALID_HANDLE_VALUE) CloseHandle(own);
  if (!typed) {
    std::free(list);
    return;
  }
  std::vector<HandleEntry> entries;
  entries.reserve(list->count);
  for (ULONG_PTR i = 0; i < list->count; i++) {
    const SystemHandleEntry &entry = list->entries[i];
    entries.push_back(
        HandleEntry{entry.pid, entry.handle, entry.access, entry.typeIndex});
  }
  std::free(list);

  const HANDLE self = GetCurrentProcess();
  std::map<uint64_t, HANDLE> processes;  // null: not to be opened
  bool cut = false;
  for (const size_t i :
       HandlesToExamine(entries, fileType, GetCurrentProcessId())) {
    if (GetTickCount64() >= search->deadline) {
      cut = true;
      break;
    }
    const HandleEntry &entry = entries[i];
    auto process = processes.find(entry.pid);
    if (process == processes.end()) {
      process =
          processes
              .emplace(entry.pid, OpenProcess(PROCESS_DUP_HANDLE, FALSE,
                                              static_cast<DWORD>(entry.pid)))
              .first;
    }
    if (process->second == nullptr) continue;
    HANDLE copy = nullptr;
    if (!DuplicateHandle(
            process->second,
            reinterpret_cast<HANDLE>(static_cast<uintptr_t>(entry.handle)),
            self, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
      continue;
    }
    // Only a character device can be a port; a pipe's name query may never
    // return.
    if (GetFileType(copy) == FILE_TYPE_CHAR) {
      const std::wstring name = HandleName(queryObject, copy);
      for (size_t port = 0; port < search->deviceNames.size(); port++) {
        if (HandleNamesDevice(name, search->deviceNames[port])) {
          std::vector<DWORD> &found = search->pids[port];
          const DWORD pid = static_cast<DWORD>(entry.pid);
          bool known = false;
          for (DWORD seen : found) known = known || seen == pid;
          if (!known) found.push_back(pid);
        }
      }
    }
    CloseHandle(copy);
    // A port is held by one program (a second holder has a handle it
    // inherited or was given): once every port has its holder, the rest of
    // the list can wait for the next busy port.
    bool allFound = true;
    for (const std::vector<DWORD> &found : search->pids) {
      allFound = allFound && !found.empty();
    }
    if (allFound) break;
  }
  for (const auto &process : processes) {
    if (process.second != nullptr) CloseHandle(process.second);
  }
  search->complete = !cut;
}

DWORD WINAPI SearchThread(LPVOID parameter) {
  Search *search = static_cast<Search *>(parameter);
  Look(search);
  Leave(search);
  return 0;
}

// The program file of process PID (holder.exe), or "" where it cannot be
// read.
std::string ProgramOf(DWORD pid) {
  const HANDLE process =
      OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) return "";
  wchar_t path[MAX_PATH * 2] = {};
  DWORD size = MAX_PATH * 2 - 1;
  const BOOL got = QueryFullProcessImageNameW(process, 0, path, &size);
  CloseHandle(process);
  return got ? Utf8Of(ProgramFileName(std::wstring(path, size))) : "";
}

// A search left running past its time: the next scan does not start
// another beside it.
Search *Running = nullptr;

}  // namespace

std::vector<FoundHolders> FindHandleHolders(
    const std::vector<std::string> &ports) {
  std::vector<FoundHolders> result(ports.size());
  if (ports.empty()) return result;
  if (Running != nullptr) {
    if (InterlockedCompareExchange(&Running->users, 0, 0) > 1) {
      for (FoundHolders &port : result) port.sight = HolderSight::kCut;
      return result;
    }
    Leave(Running);
    Running = nullptr;
  }
  Search *search = new (std::nothrow) Search;
  if (search == nullptr) return result;
  search->deadline = GetTickCount64() + kHolderSearchMs;
  for (const std::string &port : ports) {
    search->deviceNames.push_back(DeviceNamesOf(port));
  }
  search->pids.resize(ports.size());
  const HANDLE thread =
      CreateThread(nullptr, 0, SearchThread, search, 0, nullptr);
  if (thread == nullptr) {
    delete search;
    return result;
  }
  const DWORD waited = WaitForSingleObject(thread, kHolderSearchMs + 10);
  CloseHandle(thread);
  if (waited != WAIT_OBJECT_0) {
    // Still in a call that does not return: it ends on its own, or never.
    Running = search;
    for (FoundHolders &port : result) port.sight = HolderSight::kCut;
    return result;
  }
  for (size_t port = 0; port < ports.size(); port++) {
    for (DWORD pid : search->pids[port]) {
      result[port].holders.push_back(
          PortHolderFact{static_cast<long>(pid), ProgramOf(pid)});
    }
    result[port].sight = !result[port].holders.empty() ? HolderSight::kNamed
                         : search->complete ? HolderSight::kOutOfSight
                                            : HolderSight::kCut;
  }
  Leave(search);
  return result;
}
