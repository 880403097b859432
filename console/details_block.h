// The person's view of --details: after each table, one block per port
// whose modem answered AT, in the list's order, on standard output, in ASCII
// (the console's encoding takes it as it is):
//
//   \\.\ttyUSB2
//     maker:     Quectel
//     model:     EC25
//     firmware:  EC25EFAR06A06M4G
//     IMEI:      866758041234564
//     IMSI:      460023209178650
//     SIM:       ready
//     CREG:      home network
//     CEREG:     home network (area D5C8, cell 0BA3F201)
//     operator:  CHINA MOBILE
//     card:      89860025128306012478, from AT+QCCID
//
// and an empty line after it. The card's line is there only when a command
// other than the table's AT+CCID gave the number; what the modem did not
// give reads "not given". A SIM that waits for its PIN or PUK is told so,
// and that the tool sends none. Main prints the blocks after the table's
// footer, so that the table's bytes stay those of a scan without them.
#pragma once

// The blocks of the list just probed; nothing for a port not asked
// (PortDetails::asked, ports/port_details.h).
void PrintDetailsBlocks();
