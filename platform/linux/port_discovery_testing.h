// Port discovery (port_discovery.h) as the tests drive it. Included by
// tests only.
#pragma once

// Points the scan and the records at another sysfs class directory
// (normally /sys/class/tty), so that tests can run them on a fake tree
// (with a /dev of its own: below_dev_testing.h), and forgets the last
// list. A null argument puts back the real one.
void SetSysfsRootForTesting(const char *sysClassTty);
