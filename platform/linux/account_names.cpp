#include "platform/linux/account_names.h"

#include <cstdlib>
#include <cstring>

#include "platform/linux/bounded_read.h"

namespace {

// More than any machine's account files need (a line is some 50 bytes);
// a name past it is told as its number.
constexpr size_t kMostAccountFileBytes = 8u << 20;

// Whether LINE is the account of ID: its third field is that number, in
// digits alone. If so, NAME is set to its first field.
bool LineNames(const char *line, unsigned long id, std::string *name) {
  const char *firstColon = std::strchr(line, ':');
  if (firstColon == nullptr || firstColon == line) return false;
  const char *secondColon = std::strchr(firstColon + 1, ':');
  if (secondColon == nullptr) return false;
  const char *number = secondColon + 1;
  const size_t digits = std::strspn(number, "0123456789");
  if (digits == 0 || (number[digits] != ':' && number[digits] != '\0')) {
    return false;
  }
  char *end = nullptr;
  if (std::strtoul(number, &end, 10) != id || end != number + digits) {
    return false;
  }
  name->assign(line, static_cast<size_t>(firstColon - line));
  return true;
}

std::string NameOrNumber(const char *path, unsigned long id) {
  const std::string name = AccountNameIn(path, id);
  return name.empty() ? std::to_string(id) : name;
}

}  // namespace

std::string AccountNameIn(const char *path, unsigned long id) {
  std::string text;
  if (!ReadRegularFile(path, kMostAccountFileBytes, LastLink::kFollow,
                       &text)) {
    return "";
  }
  // A file cut at the bound ends in a piece of a line, whose number may be
  // a piece of another number.
  if (text.size() >= kMostAccountFileBytes) {
    const size_t lastEnd = text.rfind('\n');
    text.erase(lastEnd == std::string::npos ? 0 : lastEnd + 1);
  }
  std::string name;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    // "+name" and "-name" lines draw on NIS (compat mode): no account here.
    if (line.empty() || line[0] == '#' || line[0] == '+' || line[0] == '-') {
      continue;
    }
    if (LineNames(line.c_str(), id, &name)) break;
  }
  return name;
}

std::string UserName(uid_t uid) { return NameOrNumber("/etc/passwd", uid); }

std::string GroupName(gid_t gid) { return NameOrNumber("/etc/group", gid); }
