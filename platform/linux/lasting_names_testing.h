// The lasting names (lasting_names.h) as the tests drive them. Included by
// tests only.
#pragma once

// Reads the links from SERIAL_DIR/by-id and SERIAL_DIR/by-path instead of
// serial/ below DevRoot() (below_dev.h), so that tests can make them; the
// nodes they lead to must still lie below DevRoot(). A null argument puts
// back serial/ below DevRoot().
void SetLastingNamesDirForTesting(const char *serialDir);
