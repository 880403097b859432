// The lasting names (lasting_names.h) as the tests drive them. Included by
// tests only.
#pragma once

// Reads the links from SERIAL_DIR/by-id and SERIAL_DIR/by-path instead of
// /dev/serial, so that tests can make them; the nodes they lead to must
// still lie below /dev. A null argument puts back /dev/serial.
void SetLastingNamesDirForTesting(const char *serialDir);
