// The .exe's report after the table, and its reasons (scan_words.h): every
// text it prints, in the order it prints them.
#include "platform/windows/scan_words.h"

#include "platform/device_ports.h"

namespace {

constexpr char kProgram[] = "smsprobe: ";

// Windows' errors for a refused open.
constexpr unsigned long kFileNotFound = 2;
constexpr unsigned long kPathNotFound = 3;
constexpr unsigned long kAccessDenied = 5;
constexpr unsigned long kSharingViolation = 32;
constexpr unsigned long kLockViolation = 33;

// ---------------------------------------------------------------------------
// 1. A port the system lists whose device is not there, or whose open the
//    system refused for another reason: "COM9: listed by the system, but
//    ...", "COM9: cannot be opened: WORDS (error N)".
// ---------------------------------------------------------------------------
constexpr char kNoDevice[] =
    "listed by the system, but no device answers its name, as when a stick "
    "was unplugged";

std::string CannotBeOpened(const RefusedOpen &refused) {
  std::string words = refused.systemWords;
  // FormatMessageW ends its text with a line feed (CR LF), some with a blank.
  while (!words.empty() && (words.back() == '\n' || words.back() == '\r' ||
                            words.back() == ' ')) {
    words.pop_back();
  }
  words = SafeText(words);
  if (words.empty()) words = "the system gave no words for it";
  return "cannot be opened: " + words + " (error " +
         std::to_string(refused.error) + ")";
}

// ---------------------------------------------------------------------------
// 2. A port that another program has open: "COM7: in use by NAME (pid N)",
//    or "COM7: in use by another program" and, once, why no holder is
//    named.
// ---------------------------------------------------------------------------
constexpr char kInUse[] = "in use by ";
constexpr char kAnotherProgram[] = "another program";
constexpr char kOutOfSight[] =
    "the program that holds a port \"in use by another program\" belongs to "
    "another user or is a service, out of this user's sight: a console "
    "opened as administrator shows it (smsprobe.exe run from there names "
    "it)";
constexpr char kCut[] =
    "the system's list of open handles was too long to look through in the "
    "time a scan allows: the holder of a port \"in use by another program\" "
    "is among the handles not looked at";

constexpr char kListedTwice[] =
    "already open in this program: the port is listed twice";

std::string Named(const PortHolderFact &holder) {
  const std::string pid = "pid " + std::to_string(holder.pid);
  return holder.command.empty() ? "another program (" + pid + ")"
                                : SafeText(holder.command) + " (" + pid + ")";
}

// ---------------------------------------------------------------------------
// 3. A USB device that looks like a modem and has no COM port: "USB device
//    VENDOR:PRODUCT (NAME, serial S) has no COM port: WHY", then what to
//    do, indented.
// ---------------------------------------------------------------------------
std::string DeviceNamed(const UsbIdentity &usb) {
  std::string inside;
  const auto add = [&inside](const std::string &part) {
    inside += (inside.empty() ? "" : ", ") + part;
  };
  if (!usb.model.empty()) add(SafeText(usb.model));
  if (!usb.serial.empty()) add("serial " + SafeText(usb.serial));
  if (usb.serial.empty()) add("at " + SafeText(usb.location));
  return "USB device " + usb.vendor + ":" + usb.product + " (" + inside + ")";
}

constexpr char kStorageAdvice[] =
    "  the maker's setup on the stick's CD-ROM drive installs its driver and "
    "switches it to its modem mode; so does the maker's switching tool";
constexpr char kNoDriverAdvice[] =
    "  install the maker's USB driver for it; until then Device Manager "
    "shows it under \"Other devices\"";
constexpr char kNetworkAdvice[] =
    "  a modem in its network mode has no AT port until its mode is "
    "switched: on its web page, or with the maker's tool";

}  // namespace

PortReason ReasonOfOpenError(unsigned long error) {
  switch (error) {
    case kFileNotFound:
    case kPathNotFound:
      return PortReason::kMissing;
    case kAccessDenied:
    case kSharingViolation:
    case kLockViolation:
      return PortReason::kHeld;
    default:
      break;
  }
  return PortReason::kOpenFailed;
}

PortReason ReasonOf(const RefusedOpen &refused) {
  return refused.listedTwice ? PortReason::kListedTwice
                             : ReasonOfOpenError(refused.error);
}

std::string RefusalText(const RefusedOpen &refused) {
  switch (ReasonOf(refused)) {
    case PortReason::kListedTwice:
      return kListedTwice;
    case PortReason::kMissing:
      return kNoDevice;
    case PortReason::kHeld: {
      std::string named;
      for (const PortHolderFact &holder : refused.holders) {
        named += (named.empty() ? "" : ", ") + Named(holder);
      }
      return kInUse + (named.empty() ? std::string(kAnotherProgram) : named);
    }
    default:
      break;
  }
  return CannotBeOpened(refused);
}

std::vector<std::string> ModemWithoutPortLines(const ModemWithoutPort &modem) {
  const std::string head = DeviceNamed(modem.usb) + " has no COM port: ";
  const std::string service = SafeText(modem.service);
  switch (modem.why) {
    case NoComPortWhy::kStorageMode:
      return {head + "it is in its storage mode (service " + service + ")",
              kStorageAdvice};
    case NoComPortWhy::kNetworkMode:
      return {head + "it is in its network mode (service " + service + ")",
              kNetworkAdvice};
    case NoComPortWhy::kNoDriver:
      break;
  }
  const std::string why = modem.problemCode != 0
                              ? "no driver is installed for it (problem code " +
                                    std::to_string(modem.problemCode) + ")"
                              : "no driver is installed for it (no service)";
  return {head + why, kNoDriverAdvice};
}

std::string ReportText(const std::vector<RefusedOpen> &refused,
                       const std::vector<std::string> &deviceLines,
                       const std::vector<ModemWithoutPort> &modems) {
  std::string text;
  const auto line = [&text](const std::string &words) {
    text += kProgram + words + "\n";
  };
  for (const RefusedOpen &r : refused) {
    const PortReason reason = ReasonOf(r);
    if (reason == PortReason::kHeld || reason == PortReason::kListedTwice) {
      continue;
    }
    line(SafeText(r.port) + ": " + RefusalText(r));
  }
  bool outOfSight = false;
  bool cut = false;
  for (const RefusedOpen &r : refused) {
    if (ReasonOf(r) == PortReason::kListedTwice) {
      line(SafeText(r.port) + ": " + RefusalText(r));
    }
    if (ReasonOf(r) != PortReason::kHeld) continue;
    line(SafeText(r.port) + ": " + RefusalText(r));
    if (r.holders.empty()) {
      outOfSight = outOfSight || r.sight != HolderSight::kCut;
      cut = cut || r.sight == HolderSight::kCut;
    }
  }
  if (outOfSight) line(kOutOfSight);
  if (cut) line(kCut);
  for (const std::string &device : deviceLines) line(device);
  for (const ModemWithoutPort &modem : modems) {
    for (const std::string &words : ModemWithoutPortLines(modem)) line(words);
  }
  return text;
}
