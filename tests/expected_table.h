// The table as a user's console receives it, written out independently of
// the tool's own text constants so that a wrong byte in either shows; the
// rules' width alone is the tool's (kRuleWidth, console/texts.h, checked in
// tests/fixed_figures_test.cpp).
#pragma once

#include <string>

#include "console/texts.h"

namespace expected {

inline const std::string kTitle =
    std::string(24, ' ') + "Quellmar" +
    "\xB6\xCC\xD0\xC5\xC9\xE8\xB1\xB8\xBC\xEC\xB2\xE2\xB9\xA4\xBE\xDF\n";
inline const std::string kEquals = std::string(kRuleWidth, '=') + "\n";
inline const std::string kDashes = std::string(kRuleWidth, '-') + "\n";
// 72 bytes: five cells of 13, 12, 10, 26 and 10 bytes and the line feed.
inline const std::string kHeaderLine =
    "\xB6\xCB\xBF\xDA\xBA\xC5" + std::string(7, ' ') +
    "\xB6\xCB\xBF\xDA\xCB\xD9\xC2\xCA" + std::string(4, ' ') +
    "AT\xB1\xEA\xCA\xB6" + std::string(4, ' ') + "SMS\xBF\xA8\xBA\xC5" +
    std::string(19, ' ') + "\xD0\xC5\xBA\xC5\xC7\xBF\xB6\xC8" +
    std::string(2, ' ') + "\n";
inline const std::string kHeaderBlock = kTitle + kEquals + kHeaderLine;
// 43 bytes of prompt between the empty lines.
inline const std::string kFooter =
    kEquals + "\n\n" + std::string(20, ' ') +
    "\xBB\xD8\xB3\xB5\xBC\xFC\xCB\xA2\xD0\xC2" + "   " +
    "\xC8\xCE\xD2\xE2\xBC\xFC\xCD\xCB\xB3\xF6" + "\n\n\n";

inline const std::string kNoAt =
    "\xB2\xBB"
    "AT";
inline const std::string kCardNotRead = "\xCE\xB4\xB6\xC1\xBF\xA8";
inline const std::string kNoSignal = "\xCE\xDE\xD0\xC5\xBA\xC5";
inline const std::string kUnavailable = "\xB2\xBB\xBF\xC9\xD3\xC3";

// text followed by spaces up to width bytes; never cut.
inline std::string Cell(const std::string &text, size_t width) {
  return text.size() >= width ? text
                              : text + std::string(width - text.size(), ' ');
}

// The port's cell: a name of 13 bytes or more is followed by one space.
inline std::string PortCell(const std::string &port) {
  return port.size() >= 13 ? port + " " : Cell(port, 13);
}

inline std::string Row(const std::string &port, const std::string &rate,
                       const std::string &atFlag, const std::string &cardNo,
                       const std::string &signal) {
  return PortCell(port) + Cell(rate, 12) + Cell(atFlag, 10) + Cell(cardNo, 26) +
         Cell(signal, 10) + "\n";
}

inline std::string UnavailableRow(const std::string &port) {
  return PortCell(port) + kUnavailable + "\n";
}

}  // namespace expected
