// Port discovery (port_discovery.h) as the tests drive it. Included by
// tests only.
#pragma once

// Points the scan at another sysfs class directory (normally /sys/class/tty)
// and /dev directory, so that tests can run it on a fake tree. A null
// argument puts back the real one.
void SetRegistryRootsForTesting(const char *sysClassTty, const char *devDir);
