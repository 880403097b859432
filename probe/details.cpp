#include "probe/details.h"

#include <cstdint>
#include <cstring>

#include "console/arguments.h"
#include "platform/detail_queries.h"
#include "ports/port_list.h"
#include "probe/details_reply.h"
#include "probe/probe.h"
#include "probe/reply.h"
#include "serial/serial_line.h"

namespace {

// Each read asks for what the table's reads ask for; a reply may take a few.
constexpr uint32_t kReadBytes = kReplyMaxBytes;
constexpr size_t kReplyRoom = size_t{4} * kReadBytes;

// The longest a write and a read take under the time-outs every port has
// (kPortTimeouts, serial/serial_line.h): a constant and so much a byte.
constexpr DWORD kLongestReadMs =
    kPortTimeouts.ReadTotalTimeoutConstant +
    kPortTimeouts.ReadTotalTimeoutMultiplier * kReadBytes;
DWORD LongestWriteMs(size_t bytes) {
  return kPortTimeouts.WriteTotalTimeoutConstant +
         kPortTimeouts.WriteTotalTimeoutMultiplier * static_cast<DWORD>(bytes);
}

// Each thread's own, as the table's reply area is.
thread_local char DetailsArea[kReplyRoom + 1];

// The dialogue's start, on the tick count, which only differences read.
struct Clock {
  DWORD start;
};

// Whether `more` ms from now still end within the port's bound.
bool Fits(const Clock &clock, DWORD more) {
  const DWORD spent = GetTickCount() - clock.start;
  return spent <= kDetailsBoundMs && more <= kDetailsBoundMs - spent;
}

// The bytes just read, from `from` on, with each zero byte dropped: a reply
// is text, and a zero would hide the rest of it.
size_t WithoutZeros(size_t from, size_t to) {
  size_t kept = from;
  for (size_t i = from; i < to; i++) {
    if (DetailsArea[i] != '\0') DetailsArea[kept++] = DetailsArea[i];
  }
  return kept;
}

// Sends one query on the port under PortCursor and reads its reply until
// its final result code; the reply's text, or null when the query was not
// sent (no time left in the bound, or the write failed). *ended: the reply
// holds its final result code.
const char *Ask(const char *query, const Clock &clock, bool *ended) {
  *ended = false;
  const size_t length = std::strlen(query);
  if (!Fits(clock, LongestWriteMs(length) + kLongestReadMs)) return nullptr;
  // Written here, not by WriteComm: a failure is no line of the table's, and
  // nothing of the details may print.
  DWORD written = 0;
  if (!WriteFile(PortCursor->handle, query, static_cast<DWORD>(length),
                 &written, nullptr)) {
    return nullptr;
  }
  const DWORD sent = GetTickCount();
  size_t have = 0;
  DetailsArea[0] = '\0';
  for (;;) {
    const size_t room = kReplyRoom - have;
    const uint32_t got =
        ReadComm(PortCursor->handle, DetailsArea + have,
                 static_cast<uint32_t>(room < kReadBytes ? room : kReadBytes));
    const size_t before = have;
    have = WithoutZeros(have, have + got);
    const char *reply = ReplyText(DetailsArea, static_cast<uint32_t>(have));
    if (ReplyHasFinalResult(reply)) {
      *ended = true;
      return reply;
    }
    // Full, or an answer that began and stopped short of its end.
    if (have >= kReplyRoom) return reply;
    if (have == before && ReplyHasAnswer(reply, query)) return reply;
    if (GetTickCount() - sent >= kDetailsAnswerWaitMs) return reply;
    if (!Fits(clock, kLongestReadMs)) return reply;
  }
}

// ---- What each reply becomes ----------------------------------------------

void TakeManufacturer(const char *reply, PortDetails *details) {
  TakeIdentity(reply, kManufacturerQuery, details->manufacturer,
               sizeof details->manufacturer);
}
void TakeModel(const char *reply, PortDetails *details) {
  TakeIdentity(reply, kModelQuery, details->model, sizeof details->model);
}
void TakeRevision(const char *reply, PortDetails *details) {
  TakeIdentity(reply, kRevisionQuery, details->revision,
               sizeof details->revision);
}
// An IMEI has 15 digits, an IMEISV 16; some modems leave off the check
// digit (14) or add one to the IMEISV.
void TakeImei(const char *reply, PortDetails *details) {
  TakeDigits(reply, kImeiQuery, 14, sizeof details->imei - 1, details->imei,
             sizeof details->imei);
}
// An IMSI: a country code of 3 digits, a network code of 2 or 3, and up to
// 15 digits in all.
void TakeImsi(const char *reply, PortDetails *details) {
  TakeDigits(reply, kImsiQuery, 5, sizeof details->imsi - 1, details->imsi,
             sizeof details->imsi);
}
void TakeSim(const char *reply, PortDetails *details) {
  details->sim = TakeSimState(reply);
}
void TakeCsRegistration(const char *reply, PortDetails *details) {
  details->creg = TakeRegistration(reply, kCsRegistrationQuery);
}
void TakeEpsRegistration(const char *reply, PortDetails *details) {
  details->cereg = TakeRegistration(reply, kEpsRegistrationQuery);
}
void TakeOperatorName(const char *reply, PortDetails *details) {
  TakeOperator(reply, details->operatorName, sizeof details->operatorName);
}

using Take = void (*)(const char *reply, PortDetails *details);

struct Step {
  const char *query;
  Take take;
};

constexpr Step kSteps[] = {
    {kManufacturerQuery, TakeManufacturer},
    {kModelQuery, TakeModel},
    {kRevisionQuery, TakeRevision},
    {kImeiQuery, TakeImei},
    {kSimStateQuery, TakeSim},
    {kImsiQuery, TakeImsi},
    {kCsRegistrationQuery, TakeCsRegistration},
    {kEpsRegistrationQuery, TakeEpsRegistration},
    {kOperatorQuery, TakeOperatorName},
};

// The card commands, in the order they are tried.
struct CardStep {
  const char *query;
  CardSource source;
};

constexpr CardStep kCardSteps[] = {
    {kQuectelCardQuery, CardSource::kQuectel},
    {kTelitCardQuery, CardSource::kTelit},
    {kSimcomCardQuery, CardSource::kSimcom},
    {kHuaweiCardQuery, CardSource::kHuawei},
    {kSimFileCardQuery, CardSource::kSimFile},
};

// The card number the table's AT+CCID gave, as the JSON's "iccid" takes
// it: 18 to 22 digits that the reply held whole.
bool TableHasCardNumber(const PortRecord &record) {
  const size_t length = std::strlen(record.cardDigits);
  return record.cardWhole == 1 && length >= 18 && length <= 22;
}

}  // namespace

void AskPortDetails() {
  PortRecord &record = *PortCursor;
  PortDetails &details = record.details;
  if (DetailsAsked == 0 || record.atAnswered != 1) return;
  std::memset(&details, 0, sizeof details);
  details.asked = 1;

  if (TableHasCardNumber(record)) {
    static_assert(sizeof details.iccid == sizeof record.cardDigits,
                  "the longest ICCID in both");
    std::memcpy(details.iccid, record.cardDigits, sizeof details.iccid);
    details.iccidSource = CardSource::kCcid;
  }

  const Clock clock{GetTickCount()};
  bool ended = false;
  for (const Step &step : kSteps) {
    const char *reply = Ask(step.query, clock, &ended);
    if (reply == nullptr) return;
    step.take(reply, &details);
    if (!ended) return;
  }

  // No card, no number: the makers' commands would only say so again.
  if (details.iccidSource != CardSource::kNone ||
      details.sim == SimState::kNotInserted) {
    return;
  }
  for (const CardStep &step : kCardSteps) {
    const char *reply = Ask(step.query, clock, &ended);
    if (reply == nullptr) return;
    const bool taken =
        step.source == CardSource::kSimFile
            ? TakeSimFileCardNumber(reply, details.iccid, sizeof details.iccid)
            : TakeMakerCardNumber(reply, details.iccid, sizeof details.iccid);
    if (taken) {
      details.iccidSource = step.source;
      return;
    }
    if (!ended) return;
  }
}
