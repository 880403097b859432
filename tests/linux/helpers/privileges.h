// What the test process may do that an ordinary user may not.
#pragma once

#include <unistd.h>

#include <cstdio>

// Whether this process may open a terminal that another holder has made
// exclusive with TIOCEXCL: root with CAP_SYS_ADMIN may, an ordinary user not.
inline bool PassesExclusiveTerminals() {
  std::FILE *status = std::fopen("/proc/self/status", "r");
  if (status == nullptr) return geteuid() == 0;
  char line[256];
  unsigned long long effective = 0;
  bool found = false;
  while (!found && std::fgets(line, sizeof line, status) != nullptr) {
    found = std::sscanf(line, "CapEff: %llx", &effective) == 1;
  }
  std::fclose(status);
  constexpr int kCapSysAdmin = 21;
  return found ? ((effective >> kCapSysAdmin) & 1) != 0 : geteuid() == 0;
}
