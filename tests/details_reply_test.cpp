// The replies of --details as modems send them, and what each becomes: one
// table of replies per parser (the echo on and off, the prefix or none,
// quotes, CME errors by number and by text, blank and unsolicited lines,
// values too long or not printable), each row one modem's way of answering.
#include "probe/details_reply.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/detail_queries.h"

namespace {

// ---- Texts: AT+CGMI, AT+CGMM, AT+CGMR -------------------------------------

struct TextCase {
  const char *name;
  std::string reply;
  const char *command;
  bool taken;
  std::string value;  // what a field of 41 bytes holds
};

const TextCase kTextCases[] = {
    // 3GPP TS 27.007 5.1: the text on a line of its own.
    {"bare, with the echo", "AT+CGMI\r\r\nQuectel\r\n\r\nOK\r\n",
     kManufacturerQuery, true, "Quectel"},
    {"bare, no echo", "\r\nu-blox\r\n\r\nOK\r\n", kManufacturerQuery, true,
     "u-blox"},
    {"no blank line ahead of it", "Telit\r\nOK\r\n", kManufacturerQuery, true,
     "Telit"},
    {"words with blanks and a comma",
     "\r\nHuawei Technologies Co., Ltd.\r\n\r\nOK\r\n", kManufacturerQuery,
     true, "Huawei Technologies Co., Ltd."},
    // SIMCom: +CGMR: and the revision.
    {"the command's own prefix",
     "AT+CGMR\r\r\n+CGMR: LE20B04SIM7600M22\r\n\r\nOK"
     "\r\n",
     kRevisionQuery, true, "LE20B04SIM7600M22"},
    // Motorola G24: the V.250 prefix, quoted.
    {"the V.250 prefix, quoted",
     "\r\n+GMR: \"G24-L SW 4-0.210-000\"\r\n\r\nOK"
     "\r\n",
     kRevisionQuery, true, "G24-L SW 4-0.210-000"},
    {"quoted, bare", "\r\n\"EC25\"\r\n\r\nOK\r\n", kModelQuery, true, "EC25"},
    {"a maker's label", "\r\nRevision: EC25EFAR06A06M4G\r\n\r\nOK\r\n",
     kRevisionQuery, true, "EC25EFAR06A06M4G"},
    {"a model's label", "\r\nModel: MC7455\r\n\r\nOK\r\n", kModelQuery, true,
     "MC7455"},
    // Unsolicited lines ahead of the answer are not the answer.
    {"RING and +CPIN: READY first",
     "\r\nRING\r\n\r\n+CPIN: READY\r\n\r\nSIMCOM_SIM7600E-H\r\n\r\nOK\r\n",
     kModelQuery, true, "SIMCOM_SIM7600E-H"},
    {"another command's echo left behind",
     "AT+CGMM\r\r\nAT+CGMI\r\r\nLE910C1-EU\r\n\r\nOK\r\n", kModelQuery, true,
     "LE910C1-EU"},
    {"blanks around the text", "\r\n   ME909s-821  \r\n\r\nOK\r\n", kModelQuery,
     true, "ME909s-821"},
    {"a line feed alone ends a line", "\nSARA-R410M-02B\nOK\n", kModelQuery,
     true, "SARA-R410M-02B"},
    // No answer: nothing is taken.
    {"ERROR", "AT+CGMM\r\r\nERROR\r\n", kModelQuery, false, ""},
    {"a CME error by number", "\r\n+CME ERROR: 4\r\n", kModelQuery, false, ""},
    {"a CME error by text", "\r\n+CME ERROR: operation not supported\r\n",
     kModelQuery, false, ""},
    {"a refusal in words", "\r\nCOMMAND NOT SUPPORT\r\n", kModelQuery, false,
     ""},
    {"the echo alone", "AT+CGMM\r", kModelQuery, false, ""},
    {"nothing", "", kModelQuery, false, ""},
    {"an empty prefixed value", "\r\n+CGMM: \r\n\r\nOK\r\n", kModelQuery, false,
     ""},
    {"a line after the OK is not the answer", "\r\nOK\r\n\r\nEC25\r\n",
     kModelQuery, false, ""},
    // What is kept is printable and cut to its field.
    {"control bytes and an escape sequence", "\r\nEC\x1b[2J\a25\r\n\r\nOK\r\n",
     kModelQuery, true, "EC?[2J?25"},
    {"bytes that are not ASCII",
     "\r\nEC\xC3\xBC\xB2\xBB"
     "25\r\n\r\nOK\r\n",
     kModelQuery, true, "EC????25"},
    {"a text longer than the field",
     "\r\nSWI9X30C_02.24.05.06 r7040 CARMD-EV-FRMWR2 2017/05/19 23:40:44\r\n"
     "\r\nOK\r\n",
     kRevisionQuery, true, "SWI9X30C_02.24.05.06 r7040 CARMD-EV-FRMW"},
};

TEST(DetailsReply, Texts) {
  for (const TextCase &c : kTextCases) {
    char field[41] = "untouched";
    const bool taken =
        TakeIdentity(c.reply.c_str(), c.command, field, sizeof field);
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_EQ(std::string(field), c.taken ? c.value : "untouched") << c.name;
  }
}

// ---- Digits: AT+CGSN, AT+CIMI ---------------------------------------------

struct DigitsCase {
  const char *name;
  std::string reply;
  const char *command;
  bool taken;
  std::string value;
};

const DigitsCase kDigitsCases[] = {
    {"IMEI bare, echo", "AT+CGSN\r\r\n866758041234567\r\n\r\nOK\r\n",
     kImeiQuery, true, "866758041234567"},
    {"IMEI prefixed and quoted", "\r\n+CGSN: \"004999010640000\"\r\n\r\nOK\r\n",
     kImeiQuery, true, "004999010640000"},
    {"IMEI with a label", "\r\nIMEI: 359072060000000\r\n\r\nOK\r\n", kImeiQuery,
     true, "359072060000000"},
    {"an IMEISV of 16 digits", "\r\n3590720600000001\r\n\r\nOK\r\n", kImeiQuery,
     true, "3590720600000001"},
    {"IMSI bare", "\r\n460023209178650\r\n\r\nOK\r\n", kImsiQuery, true,
     "460023209178650"},
    {"IMSI after an unsolicited line",
     "\r\n+CREG: 1\r\n\r\n222107701772423\r\n"
     "\r\nOK\r\n",
     kImsiQuery, true, "222107701772423"},
    {"IMSI refused for the PIN, by number", "AT+CIMI\r\r\n+CME ERROR: 11\r\n",
     kImsiQuery, false, ""},
    {"IMSI refused, by text", "\r\n+CME ERROR: SIM PIN required\r\n",
     kImsiQuery, false, ""},
    {"an ESN in hex is no IMEI", "\r\n0x80ABCDEF\r\n\r\nOK\r\n", kImeiQuery,
     false, ""},
    {"too few digits", "\r\n1234\r\n\r\nOK\r\n", kImsiQuery, false, ""},
    {"too many digits for an IMSI", "\r\n4600232091786501\r\n\r\nOK\r\n",
     kImsiQuery, false, ""},
    {"a digit line cut by the read", "\r\n86675804123", kImeiQuery, false, ""},
    {"a control byte among the digits",
     "\r\n8667580\x07"
     "41234567\r\nOK\r\n",
     kImeiQuery, false, ""},
};

TEST(DetailsReply, Digits) {
  for (const DigitsCase &c : kDigitsCases) {
    char field[18] = "untouched";
    const bool imei = c.command == kImeiQuery;
    const bool taken = TakeDigits(c.reply.c_str(), c.command, imei ? 14 : 5,
                                  imei ? 17 : 15, field, sizeof field);
    EXPECT_EQ(taken, c.taken) << c.name;
    EXPECT_EQ(std::string(field), c.taken ? c.value : "untouched") << c.name;
  }
}

// ---- The SIM's state: AT+CPIN? ---------------------------------------------

struct SimCase {
  const char *name;
  std::string reply;
  SimState state;
};

const SimCase kSimCases[] = {
    {"ready", "AT+CPIN?\r\r\n+CPIN: READY\r\n\r\nOK\r\n", SimState::kReady},
    {"ready, no echo, no blank lines", "+CPIN: READY\r\nOK\r\n",
     SimState::kReady},
    {"ready, quoted", "\r\n+CPIN: \"READY\"\r\n\r\nOK\r\n", SimState::kReady},
    {"ready, without its prefix", "\r\nREADY\r\n\r\nOK\r\n", SimState::kReady},
    {"PIN", "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n", SimState::kPinNeeded},
    {"PIN, lower case", "\r\n+cpin: sim pin\r\n\r\nOK\r\n",
     SimState::kPinNeeded},
    {"the phone's own SIM lock", "\r\n+CPIN: PH-SIM PIN\r\n\r\nOK\r\n",
     SimState::kPinNeeded},
    {"PUK", "\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n", SimState::kPukNeeded},
    {"PUK2", "\r\n+CPIN: SIM PUK2\r\n\r\nOK\r\n", SimState::kPukNeeded},
    {"not inserted in words", "\r\n+CPIN: NOT INSERTED\r\n\r\nOK\r\n",
     SimState::kNotInserted},
    {"not ready while it starts", "\r\n+CPIN: NOT READY\r\n\r\nOK\r\n",
     SimState::kBusy},
    {"CME 10", "AT+CPIN?\r\r\n+CME ERROR: 10\r\n", SimState::kNotInserted},
    {"CME 11", "\r\n+CME ERROR: 11\r\n", SimState::kPinNeeded},
    {"CME 12", "\r\n+CME ERROR: 12\r\n", SimState::kPukNeeded},
    {"CME 13", "\r\n+CME ERROR: 13\r\n", SimState::kFailure},
    {"CME 14", "\r\n+CME ERROR: 14\r\n", SimState::kBusy},
    {"CME 15", "\r\n+CME ERROR: 15\r\n", SimState::kFailure},
    {"CME not inserted in words", "\r\n+CME ERROR: SIM not inserted\r\n",
     SimState::kNotInserted},
    {"CME PIN in words", "\r\n+CME ERROR: SIM PIN required\r\n",
     SimState::kPinNeeded},
    {"CME PUK in words", "\r\n+CME ERROR: SIM PUK required\r\n",
     SimState::kPukNeeded},
    {"CME failure in words", "\r\n+CME ERROR: SIM failure\r\n",
     SimState::kFailure},
    {"CME busy in words", "\r\n+CME ERROR: SIM busy\r\n", SimState::kBusy},
    {"CME wrong in words", "\r\n+CME ERROR: SIM wrong\r\n", SimState::kFailure},
    {"a CME error of something else", "\r\n+CME ERROR: 3\r\n",
     SimState::kNotGiven},
    {"a CME error number with more digits", "\r\n+CME ERROR: 100\r\n",
     SimState::kNotGiven},
    {"plain ERROR", "\r\nERROR\r\n", SimState::kNotGiven},
    {"a code nobody defined", "\r\n+CPIN: WHATEVER\r\n\r\nOK\r\n",
     SimState::kNotGiven},
    {"nothing", "", SimState::kNotGiven},
    {"a state after the OK is not the answer", "\r\nOK\r\n+CPIN: READY\r\n",
     SimState::kNotGiven},
};

TEST(DetailsReply, SimStates) {
  for (const SimCase &c : kSimCases) {
    EXPECT_EQ(TakeSimState(c.reply.c_str()), c.state) << c.name;
  }
}

// ---- Registrations: AT+CREG?, AT+CEREG? ------------------------------------

struct RegistrationCase {
  const char *name;
  std::string reply;
  const char *command;
  RegistrationState state;
  std::string lac;
  std::string ci;
};

constexpr const char *kCreg = kCsRegistrationQuery;
constexpr const char *kCereg = kEpsRegistrationQuery;

const RegistrationCase kRegistrationCases[] = {
    {"home", "AT+CREG?\r\r\n+CREG: 0,1\r\n\r\nOK\r\n", kCreg,
     RegistrationState::kHome, "", ""},
    {"not registered", "\r\n+CREG: 0,0\r\n\r\nOK\r\n", kCreg,
     RegistrationState::kNotRegistered, "", ""},
    {"searching", "\r\n+CREG: 0,2\r\n\r\nOK\r\n", kCreg,
     RegistrationState::kSearching, "", ""},
    {"denied", "\r\n+CREG: 0,3\r\n\r\nOK\r\n", kCreg,
     RegistrationState::kDenied, "", ""},
    {"unknown", "\r\n+CREG: 0,4\r\n\r\nOK\r\n", kCreg,
     RegistrationState::kUnknown, "", ""},
    {"roaming", "\r\n+CREG: 0,5\r\n\r\nOK\r\n", kCreg,
     RegistrationState::kRoaming, "", ""},
    {"SMS only, home", "\r\n+CEREG: 0,6\r\n\r\nOK\r\n", kCereg,
     RegistrationState::kHome, "", ""},
    {"SMS only, roaming", "\r\n+CEREG: 0,7\r\n\r\nOK\r\n", kCereg,
     RegistrationState::kRoaming, "", ""},
    {"emergency services only", "\r\n+CEREG: 0,8\r\n\r\nOK\r\n", kCereg,
     RegistrationState::kNotRegistered, "", ""},
    {"a state no release names", "\r\n+CREG: 0,42\r\n\r\nOK\r\n", kCreg,
     RegistrationState::kUnknown, "", ""},
    {"with the area and the cell, quoted",
     "\r\n+CREG: 2,1,\"D5C8\",\"0BA3F201\",7\r\n\r\nOK\r\n", kCreg,
     RegistrationState::kHome, "D5C8", "0BA3F201"},
    {"with the area and the cell, bare",
     "\r\n+CREG: 2,5,2540,6B3A8A1\r\n\r\nOK"
     "\r\n",
     kCreg, RegistrationState::kRoaming, "2540", "6B3A8A1"},
    {"CEREG with the tracking area, the cell and more",
     "\r\n+CEREG: 4,1,\"0001\",\"01A2D001\",7,,,\"00000110\",\"00101011\""
     "\r\n\r\nOK\r\n",
     kCereg, RegistrationState::kHome, "0001", "01A2D001"},
    {"blanks after the commas",
     "\r\n+CREG: 2, 1, \"D5C8\", \"0BA3F201\"\r\nOK"
     "\r\n",
     kCreg, RegistrationState::kHome, "D5C8", "0BA3F201"},
    {"without the prefix", "\r\n0,1\r\n\r\nOK\r\n", kCreg,
     RegistrationState::kHome, "", ""},
    // An unsolicited line ahead of the answer: the answer counts.
    {"an unsolicited line first",
     "\r\n+CREG: 3\r\n\r\n+CREG: 1,5\r\n\r\nOK"
     "\r\n",
     kCreg, RegistrationState::kRoaming, "", ""},
    {"an unsolicited line with its area first",
     "\r\n+CREG: 2,\"1A2B\",\"0C3D\"\r\n+CREG: 2,1,\"D5C8\",\"0BA3F201\"\r\nOK"
     "\r\n",
     kCreg, RegistrationState::kHome, "D5C8", "0BA3F201"},
    // Only an unsolicited line: what it says.
    {"only an unsolicited line", "\r\n+CREG: 2,\"1A2B\",\"0C3D\"\r\n", kCreg,
     RegistrationState::kSearching, "1A2B", "0C3D"},
    // The other registration's line is not this one's.
    {"CEREG's line in CREG's reply",
     "\r\n+CEREG: 0,1\r\n\r\n+CREG: 0,0\r\nOK"
     "\r\n",
     kCreg, RegistrationState::kNotRegistered, "", ""},
    {"only CEREG's line in CREG's reply", "\r\n+CEREG: 0,1\r\n\r\nOK\r\n",
     kCreg, RegistrationState::kNotGiven, "", ""},
    {"a 2G modem without CEREG", "AT+CEREG?\r\r\nERROR\r\n", kCereg,
     RegistrationState::kNotGiven, "", ""},
    {"a CME error", "\r\n+CME ERROR: 30\r\n", kCereg,
     RegistrationState::kNotGiven, "", ""},
    {"words instead of numbers", "\r\n+CREG: home\r\n\r\nOK\r\n", kCreg,
     RegistrationState::kNotGiven, "", ""},
    {"an area too long, with control bytes",
     "\r\n+CREG: 2,1,\"D5\x1b[2JC8AAAA\",\"0BA3F2010000\"\r\nOK\r\n", kCreg,
     RegistrationState::kHome, "D5?[2JC8", "0BA3F20100"},
};

TEST(DetailsReply, Registrations) {
  for (const RegistrationCase &c : kRegistrationCases) {
    const Registration got = TakeRegistration(c.reply.c_str(), c.command);
    EXPECT_EQ(got.state, c.state) << c.name;
    EXPECT_EQ(std::string(got.lac), c.lac) << c.name;
    EXPECT_EQ(std::string(got.ci), c.ci) << c.name;
  }
}

// ---- The operator: AT+COPS? ------------------------------------------------

struct OperatorCase {
  const char *name;
  std::string reply;
  bool taken;
  std::string value;
};

const OperatorCase kOperatorCases[] = {
    {"long name", "AT+COPS?\r\r\n+COPS: 0,0,\"CHINA MOBILE\",7\r\n\r\nOK\r\n",
     true, "CHINA MOBILE"},
    {"numeric", "\r\n+COPS: 0,2,\"46001\",7\r\n\r\nOK\r\n", true, "46001"},
    {"numeric, bare", "\r\n+COPS: 0,2,46001,7\r\n\r\nOK\r\n", true, "46001"},
    {"no access technology", "\r\n+COPS: 1,1,\"TIM\"\r\n\r\nOK\r\n", true,
     "TIM"},
    {"a comma and an ampersand in the name",
     "\r\n+COPS: 0,0,\"AT&T, Inc\",7\r\n\r\nOK\r\n", true, "AT&T, Inc"},
    {"without the prefix", "\r\n0,0,\"Vodafone\",2\r\n\r\nOK\r\n", true,
     "Vodafone"},
    {"an unsolicited line first",
     "\r\n+CREG: 1\r\n+COPS: 0,0,\"Orange F\",7"
     "\r\nOK\r\n",
     true, "Orange F"},
    {"no operator chosen", "\r\n+COPS: 0\r\n\r\nOK\r\n", false, ""},
    {"an empty name", "\r\n+COPS: 0,0,\"\"\r\n\r\nOK\r\n", false, ""},
    {"ERROR", "\r\nERROR\r\n", false, ""},
    {"a name too long, with control bytes",
     "\r\n+COPS: 0,0,\"A\x01very long operator name that runs on and on\",7\r\n"
     "OK\r\n",
     true, "A?very long operator name that runs on a"},
};

TEST(DetailsReply, Operators) {
  for (const OperatorCase &c : kOperatorCases) {
    char field[41] = "untouched";
    EXPECT_EQ(TakeOperator(c.reply.c_str(), field, sizeof field), c.taken)
        << c.name;
    EXPECT_EQ(std::string(field), c.taken ? c.value : "untouched") << c.name;
  }
}

// ---- The card's number: the makers' commands and AT+CRSM --------------------

struct CardCase {
  const char *name;
  std::string reply;
  bool taken;
  std::string digits;
};

const CardCase kMakerCardCases[] = {
    {"Quectel", "AT+QCCID\r\r\n+QCCID: 89860025128306012474\r\n\r\nOK\r\n",
     true, "89860025128306012474"},
    {"SIMCom's +ICCID:", "\r\n+ICCID: 89860012345678901234\r\n\r\nOK\r\n", true,
     "89860012345678901234"},
    {"quoted", "\r\n+ICCID: \"8939107800023416395\"\r\n\r\nOK\r\n", true,
     "8939107800023416395"},
    {"19 digits and the filler", "\r\n+QCCID: 8939107800023416395F\r\nOK\r\n",
     true, "8939107800023416395"},
    {"bare digits", "\r\n89860012345678901234\r\n\r\nOK\r\n", true,
     "89860012345678901234"},
    {"a label without a prefix", "\r\nICCID: 89011703278122440536\r\nOK\r\n",
     true, "89011703278122440536"},
    // Huawei's ^ICCID: the card's own order, each pair swapped.
    {"swapped pairs", "\r\n^ICCID: 98680021436587092143\r\n\r\nOK\r\n", true,
     "89860012345678901234"},
    {"swapped pairs with the filler",
     "\r\n^ICCID: 989301870020436193F5\r\nOK"
     "\r\n",
     true, "8939107800023416395"},
    {"an unsolicited line first",
     "\r\n+CPIN: READY\r\n+QCCID: "
     "89860025128306012474\r\nOK\r\n",
     true, "89860025128306012474"},
    {"ERROR", "AT+ICCID\r\r\nERROR\r\n", false, ""},
    {"a CME error", "\r\n+CME ERROR: 10\r\n", false, ""},
    {"a number too short", "\r\n+QCCID: 8986002512830601\r\nOK\r\n", false, ""},
    {"a number too long", "\r\n+QCCID: 89860025128306012474123\r\nOK\r\n",
     false, ""},
    {"a hex digit in it", "\r\n+ICCID: 898600700907A6019125\r\nOK\r\n", false,
     ""},
    {"cut by the read", "\r\n+QCCID: 898600251283", false, ""},
    {"swapped, of an odd length", "\r\n^ICCID: 9868002143658709214\r\nOK\r\n",
     false, ""},
};

TEST(DetailsReply, MakersCardNumbers) {
  for (const CardCase &c : kMakerCardCases) {
    char digits[23] = "untouched";
    EXPECT_EQ(TakeMakerCardNumber(c.reply.c_str(), digits, sizeof digits),
              c.taken)
        << c.name;
    EXPECT_EQ(std::string(digits), c.taken ? c.digits : "untouched") << c.name;
  }
}

const CardCase kSimFileCases[] = {
    // 27.007 8.18: sw1 144 (0x90), the file's bytes as hex, low digit first.
    {"twenty digits",
     "AT+CRSM=176,12258,0,0,10\r\r\n+CRSM: 144,0,\"98680021436587092143\"\r\n"
     "\r\nOK\r\n",
     true, "89860012345678901234"},
    {"nineteen digits and the filler",
     "\r\n+CRSM: 144,0,\"989301870020436193F5\"\r\n\r\nOK\r\n", true,
     "8939107800023416395"},
    {"the response unquoted", "\r\n+CRSM: 144,0,98680021436587092143\r\nOK\r\n",
     true, "89860012345678901234"},
    {"hex in lower case", "\r\n+CRSM: 144,0,\"989301870020436193f5\"\r\nOK\r\n",
     true, "8939107800023416395"},
    {"sw1 145, done with more to tell",
     "\r\n+CRSM: 145,12,\"98680021436587092143\"\r\nOK\r\n", true,
     "89860012345678901234"},
    {"without the prefix", "\r\n144,0,\"98680021436587092143\"\r\nOK\r\n", true,
     "89860012345678901234"},
    {"the file not found", "\r\n+CRSM: 106,130\r\n\r\nOK\r\n", false, ""},
    {"an error status with data",
     "\r\n+CRSM: 148,4,\"98680021436587092143\""
     "\r\nOK\r\n",
     false, ""},
    {"a filler in the middle",
     "\r\n+CRSM: 144,0,\"98680021F36587092143\"\r\nOK"
     "\r\n",
     false, ""},
    {"too few bytes", "\r\n+CRSM: 144,0,\"986800214365\"\r\nOK\r\n", false, ""},
    {"ERROR", "\r\nERROR\r\n", false, ""},
    {"a CME error", "\r\n+CME ERROR: 4\r\n", false, ""},
};

TEST(DetailsReply, SimFileCardNumbers) {
  for (const CardCase &c : kSimFileCases) {
    char digits[23] = "untouched";
    EXPECT_EQ(TakeSimFileCardNumber(c.reply.c_str(), digits, sizeof digits),
              c.taken)
        << c.name;
    EXPECT_EQ(std::string(digits), c.taken ? c.digits : "untouched") << c.name;
  }
}

// ---- Where a reply ends -----------------------------------------------------

struct EndCase {
  const char *name;
  std::string reply;
  bool final;
  bool answer;  // to AT+COPS?
};

const EndCase kEndCases[] = {
    {"the echo alone", "AT+COPS?\r", false, false},
    {"the echo and blank lines", "AT+COPS?\r\r\n\r\n", false, false},
    {"the answer without its OK", "AT+COPS?\r\r\n+COPS: 0,0,\"TIM\",7\r\n",
     false, true},
    {"OK", "AT+COPS?\r\r\n+COPS: 0\r\n\r\nOK\r\n", true, true},
    {"ERROR", "\r\nERROR\r\n", true, true},
    {"a CME error", "\r\n+CME ERROR: 30\r\n", true, true},
    {"a CMS error", "\r\n+CMS ERROR: 500\r\n", true, true},
    {"a refusal in words", "\r\nCOMMAND NOT SUPPORT\r\n", true, true},
    {"OK inside a word is none", "\r\nOKAY\r\n", false, true},
    {"lower-case ok", "\r\nok\r\n", true, true},
};

TEST(DetailsReply, WhereAReplyEnds) {
  for (const EndCase &c : kEndCases) {
    EXPECT_EQ(ReplyHasFinalResult(c.reply.c_str()), c.final) << c.name;
    EXPECT_EQ(ReplyHasAnswer(c.reply.c_str(), kOperatorQuery), c.answer)
        << c.name;
  }
}

}  // namespace
