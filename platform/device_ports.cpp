// Which port of a USB device is which (device_ports.h): the ports grouped by
// their device's location, and each group of two or more told in one line.
#include "platform/device_ports.h"

#include <cstddef>
#include <cstdint>

namespace {

// The length of the well-formed UTF-8 sequence at TEXT[AT], with its code
// point in *codePoint; 0 for a byte that begins none.
size_t Utf8Length(const std::string &text, size_t at, uint32_t *codePoint) {
  const auto byte = [&text](size_t i) {
    return static_cast<unsigned char>(text[i]);
  };
  const unsigned char lead = byte(at);
  size_t length = 0;
  uint32_t value = 0;
  uint32_t least = 0;
  if (lead < 0x80) {
    *codePoint = lead;
    return 1;
  }
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1Fu;
    least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0Fu;
    least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07u;
    least = 0x10000;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; i++) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    value = (value << 6) | (byte(at + i) & 0x3Fu);
  }
  if (value < least || value > 0x10FFFF ||
      (value >= 0xD800 && value <= 0xDFFF)) {
    return 0;
  }
  *codePoint = value;
  return length;
}

bool IsControl(uint32_t codePoint) {
  return codePoint < 0x20 || (codePoint >= 0x7F && codePoint < 0xA0);
}

// Whether a port's description says something of it: one that is the
// device's product string does not.
bool Describes(const PortFacts &port) {
  return !port.description.empty() &&
         port.description != port.usbIdentity.model;
}

// The port's words: its description where it has one, and its interface
// number where the description does not tell it from the device's other
// ports (it has none, or another port has the same).
std::string PortWords(const PortFacts &port,
                      const std::vector<ScannedPort> &device) {
  std::string words = SafeText(port.name);
  bool alone = Describes(port);
  if (alone) {
    words += " \"" + SafeText(port.description) + "\"";
    for (const ScannedPort &other : device) {
      if (other.facts != &port &&
          other.facts->description == port.description) {
        alone = false;
      }
    }
  }
  if (!alone && port.usbIdentity.interfaceNumber >= 0) {
    words += " interface " + std::to_string(port.usbIdentity.interfaceNumber);
  }
  return words;
}

// The first of the device's ports that gives FIELD.
std::string FirstGiven(const std::vector<ScannedPort> &device,
                       std::string UsbIdentity::*field) {
  for (const ScannedPort &port : device) {
    const std::string &value = port.facts->usbIdentity.*field;
    if (!value.empty()) return value;
  }
  return "";
}

bool ContainsIgnoringCase(const std::string &text, const std::string &part) {
  const auto lower = [](char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
  };
  if (part.empty() || part.size() > text.size()) return false;
  for (size_t at = 0; at + part.size() <= text.size(); at++) {
    size_t i = 0;
    while (i < part.size() && lower(text[at + i]) == lower(part[i])) i++;
    if (i == part.size()) return true;
  }
  return false;
}

// "USB device 2c7c:0125 (Quectel EC25, serial 0123, at 1-1.2)".
std::string DeviceWords(const std::vector<ScannedPort> &device) {
  const UsbIdentity &first = device.front().facts->usbIdentity;
  std::vector<std::string> parts;
  std::string names = FirstGiven(device, &UsbIdentity::manufacturer);
  const std::string model = FirstGiven(device, &UsbIdentity::model);
  if (!model.empty()) names += (names.empty() ? "" : " ") + model;
  if (!names.empty()) parts.push_back(SafeText(names));
  const std::string serial = FirstGiven(device, &UsbIdentity::serial);
  if (!serial.empty()) parts.push_back("serial " + SafeText(serial));
  if (!ContainsIgnoringCase(first.location, serial)) {
    parts.push_back("at " + SafeText(first.location));
  }
  std::string words =
      "USB device " + SafeText(first.vendor) + ":" + SafeText(first.product);
  std::string inside;
  for (const std::string &part : parts) {
    inside += (inside.empty() ? "" : ", ") + part;
  }
  return inside.empty() ? words : words + " (" + inside + ")";
}

}  // namespace

std::string SafeText(const std::string &text) {
  std::string safe;
  size_t at = 0;
  while (at < text.size()) {
    uint32_t codePoint = 0;
    const size_t length = Utf8Length(text, at, &codePoint);
    if (length == 0 || IsControl(codePoint)) {
      safe += '?';
      at += length == 0 ? 1 : length;
      continue;
    }
    safe.append(text, at, length);
    at += length;
  }
  return safe;
}

std::vector<std::string> DevicePortLines(
    const std::vector<ScannedPort> &ports) {
  // The devices in the order of their first port, each with its ports.
  std::vector<std::vector<ScannedPort>> devices;
  for (const ScannedPort &port : ports) {
    const PortFacts &facts = *port.facts;
    if (!facts.usb || facts.usbIdentity.location.empty()) continue;
    bool placed = false;
    for (std::vector<ScannedPort> &device : devices) {
      if (device.front().facts->usbIdentity.location ==
          facts.usbIdentity.location) {
        device.push_back(port);
        placed = true;
        break;
      }
    }
    if (!placed) devices.push_back({port});
  }
  std::vector<std::string> lines;
  for (const std::vector<ScannedPort> &device : devices) {
    if (device.size() < 2) continue;
    std::string line = DeviceWords(device) + ":";
    bool anyAnswered = false;
    for (size_t i = 0; i < device.size(); i++) {
      line += (i == 0 ? " " : ", ") + PortWords(*device[i].facts, device);
      if (device[i].answeredAt) {
        line += " answers AT";
        anyAnswered = true;
      }
    }
    if (!anyAnswered) line += "; none answers AT";
    lines.push_back(line);
  }
  return lines;
}
