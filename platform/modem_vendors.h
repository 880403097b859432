// The USB vendors taken to make cellular modems where the system gives no
// data of its own to tell a modem by: one table for both sides that look
// for a modem without a serial port.
//  - Linux reads the kernel's modules.alias and the mode switchers' data
//    first, and takes this table only where none of them is there (OpenWrt
//    builds its module list without depmod's files): usb_modems.cpp;
//  - Windows has no such data, and judges every USB device by it
//    (platform/windows/device_tree.cpp).
#pragma once

#include <string>

// The 15 vendors with 20 or more entries for option, qcserial and sierra in
// the modules.alias of Debian 12's kernel 6.1.0-59-amd64, counted with
//   grep -E ' (option|qcserial|sierra)$' modules.alias |
//     sed -E 's/^alias usb:v(....)p.*/\1/' | sort | uniq -c | sort -rn
// (19d2 ZTE has 519, 12d1 Huawei 363, ... 2cb7 Fibocom 20), as four
// lower-case hex digits.
constexpr const char *kModemVendors[] = {
    "19d2", "12d1", "1bc7", "1199", "2c7c", "1410", "413c", "257a",
    "05c6", "3731", "16d8", "0af0", "0e8d", "1e2d", "2cb7",
};

// Whether VENDOR, four lower-case hex digits, is one of them.
inline bool IsModemVendor(const std::string &vendor) {
  for (const char *known : kModemVendors) {
    if (vendor == known) return true;
  }
  return false;
}
