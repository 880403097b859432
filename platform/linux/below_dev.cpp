#include "platform/linux/below_dev.h"

#include <cstring>

bool NameStaysInDev(const char *name) {
  if (name[0] == '\0' || name[0] == '/') return false;
  const char *component = name;
  while (true) {
    const char *end = std::strchr(component, '/');
    const size_t length =
        end != nullptr ? size_t(end - component) : std::strlen(component);
    if (length == 2 && component[0] == '.' && component[1] == '.') return false;
    if (end == nullptr) return true;
    component = end + 1;
  }
}

std::string NameBelowDev(const std::string &path) {
  static const std::string kDev = "/dev/";
  return path.compare(0, kDev.size(), kDev) == 0 ? path.substr(kDev.size())
                                                 : path;
}
