// The queries of --details: what a port whose modem answered AT is asked
// after the table's three commands (probe/details.cpp). Each only reads:
// none sets, stores or unlocks anything, and none carries a PIN. The POSIX
// layer (platform/posix/port_io.cpp) recognises them in the bytes that cross
// it, so that a silence after one is not taken for a port that stopped
// answering its probe. Defined once here for both.
#pragma once

#include <cstddef>
#include <cstring>

// Who the modem is (3GPP TS 27.007 5.1 to 5.4) and its SIM's IMSI (5.6).
constexpr char kManufacturerQuery[] = "AT+CGMI\r";
constexpr char kModelQuery[] = "AT+CGMM\r";
constexpr char kRevisionQuery[] = "AT+CGMR\r";
constexpr char kImeiQuery[] = "AT+CGSN\r";
constexpr char kImsiQuery[] = "AT+CIMI\r";
// The SIM's state (8.3), the registrations in the circuit-switched domain
// (7.2) and in LTE's (10.1.22), and the operator (7.3): read forms only.
constexpr char kSimStateQuery[] = "AT+CPIN?\r";
constexpr char kCsRegistrationQuery[] = "AT+CREG?\r";
constexpr char kEpsRegistrationQuery[] = "AT+CEREG?\r";
constexpr char kOperatorQuery[] = "AT+COPS?\r";
// The card's number where AT+CCID gave none: the makers' own commands
// (Quectel, Telit, SIMCom, Huawei), then 27.007's restricted SIM access
// (8.18): READ BINARY (176) of EF_ICCID (12258, 0x2FE2), its 10 bytes.
constexpr char kQuectelCardQuery[] = "AT+QCCID\r";
constexpr char kTelitCardQuery[] = "AT+ICCID\r";
constexpr char kSimcomCardQuery[] = "AT+CICCID\r";
constexpr char kHuaweiCardQuery[] = "AT^ICCID?\r";
constexpr char kSimFileCardQuery[] = "AT+CRSM=176,12258,0,0,10\r";

constexpr const char *kDetailQueries[] = {
    kManufacturerQuery,   kModelQuery,           kRevisionQuery,
    kImeiQuery,           kSimStateQuery,        kImsiQuery,
    kCsRegistrationQuery, kEpsRegistrationQuery, kOperatorQuery,
    kQuectelCardQuery,    kTelitCardQuery,       kSimcomCardQuery,
    kHuaweiCardQuery,     kSimFileCardQuery,
};

// Whether bytes[0, count) are exactly one of the queries, as written.
inline bool IsDetailQuery(const void *bytes, size_t count) {
  for (const char *query : kDetailQueries) {
    if (std::strlen(query) == count && std::memcmp(query, bytes, count) == 0) {
      return true;
    }
  }
  return false;
}
