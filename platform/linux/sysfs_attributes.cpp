#include "platform/linux/sysfs_attributes.h"

#include <unistd.h>

#include <cstring>

#include "platform/linux/bounded_read.h"

std::string SysfsAttribute(const std::string &dir, const char *name) {
  std::string text;
  ReadRegularFile((dir + "/" + name).c_str(), 256, LastLink::kFollow, &text);
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) {
    text.pop_back();
  }
  return text;
}

std::string DriverName(const std::string &deviceDir) {
  const std::string link = deviceDir + "/driver";
  char target[4096];
  const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
  if (n <= 0) return "";
  target[n] = '\0';
  const char *slash = std::strrchr(target, '/');
  return slash != nullptr ? slash + 1 : target;
}

void ReadUsbDeviceFacts(const std::string &usbDevice, UsbIdentity *usb) {
  usb->vendor = SysfsAttribute(usbDevice, "idVendor");
  usb->product = SysfsAttribute(usbDevice, "idProduct");
  usb->manufacturer = SysfsAttribute(usbDevice, "manufacturer");
  usb->model = SysfsAttribute(usbDevice, "product");
  usb->serial = SysfsAttribute(usbDevice, "serial");
  const size_t slash = usbDevice.rfind('/');
  usb->location =
      slash == std::string::npos ? usbDevice : usbDevice.substr(slash + 1);
}
