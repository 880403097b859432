// The order in which the handle list's entries are looked at, and how a
// handle's name is matched with a port's (handle_list.h).
#include "platform/windows/handle_list.h"

#include <algorithm>
#include <map>

namespace {

// FILE_READ_DATA and FILE_WRITE_DATA, the data access of a file handle.
constexpr uint32_t kReadData = 0x1;
constexpr uint32_t kWriteData = 0x2;

// 0: read and write, as a port is opened; 1: either; 2: neither.
int Tier(uint32_t access) {
  const uint32_t data = access & (kReadData | kWriteData);
  if (data == (kReadData | kWriteData)) return 0;
  return data != 0 ? 1 : 2;
}

wchar_t Lower(wchar_t c) {
  return c >= L'A' && c <= L'Z' ? static_cast<wchar_t>(c - L'A' + L'a') : c;
}

}  // namespace

std::vector<size_t> HandlesToExamine(const std::vector<HandleEntry> &entries,
                                     uint16_t fileType, uint64_t self) {
  std::map<uint64_t, size_t> perProcess;
  for (const HandleEntry &entry : entries) perProcess[entry.pid]++;
  std::vector<size_t> chosen;
  for (size_t i = 0; i < entries.size(); i++) {
    if (entries[i].typeIndex == fileType && entries[i].pid != self) {
      chosen.push_back(i);
    }
  }
  std::stable_sort(chosen.begin(), chosen.end(), [&](size_t a, size_t b) {
    const HandleEntry &x = entries[a];
    const HandleEntry &y = entries[b];
    const int tierX = Tier(x.access);
    const int tierY = Tier(y.access);
    if (tierX != tierY) return tierX < tierY;
    const size_t countX = perProcess[x.pid];
    const size_t countY = perProcess[y.pid];
    if (countX != countY) return countX < countY;
    return x.pid < y.pid;
  });
  return chosen;
}

bool HandleNamesDevice(const std::wstring &handleName,
                       const std::vector<std::wstring> &deviceNames) {
  if (handleName.empty()) return false;
  for (const std::wstring &name : deviceNames) {
    if (name.size() != handleName.size()) continue;
    size_t i = 0;
    while (i < name.size() && Lower(name[i]) == Lower(handleName[i])) i++;
    if (i == name.size()) return true;
  }
  return false;
}

std::wstring WineHandleName(const std::wstring &dosPath) {
  return L"\\??\\" + dosPath;
}

std::wstring ProgramFileName(const std::wstring &path) {
  const size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}
