#include "platform/linux/account_names.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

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
  std::FILE *file = std::fopen(path, "re");
  if (file == nullptr) return "";
  std::string name;
  char *line = nullptr;
  size_t capacity = 0;
  ssize_t length = 0;
  while ((length = getline(&line, &capacity, file)) >= 0) {
    if (length > 0 && line[length - 1] == '\n') line[length - 1] = '\0';
    // "+name" and "-name" lines draw on NIS (compat mode): no account here.
    if (line[0] == '#' || line[0] == '+' || line[0] == '-') continue;
    if (LineNames(line, id, &name)) break;
  }
  std::free(line);
  std::fclose(file);
  return name;
}

std::string UserName(uid_t uid) { return NameOrNumber("/etc/passwd", uid); }

std::string GroupName(gid_t gid) { return NameOrNumber("/etc/group", gid); }
