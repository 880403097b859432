// The holders' check as the tests drive it (port_holders.h): other roots
// for /proc and the lock directories, and a count of the costly walk.
// Included by tests only.
#pragma once

// Points the module at another /proc and other lock directories (separated
// by ':'), so that tests can run it on fake trees. A null argument puts back
// the real one (/proc; /var/lock:/run/lock).
void SetPortHolderRootsForTesting(const char *procDir, const char *lockDirs);

// How often the descriptors of every process were read.
int PortHolderWalksForTesting();

// Ends the scan that StartPortHolderScan began, so that every check reads
// the descriptors afresh again, and puts back the real roots.
void ForgetPortHoldersForTesting();
