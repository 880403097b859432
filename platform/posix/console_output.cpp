// The tool prints GBK. A terminal on Linux, or on any POSIX system, nearly
// always takes UTF-8 and would show those bytes as garbage, so at start-up
// standard output is given a converter from GBK to UTF-8, unless the locale
// names a GB charset (then the terminal reads GBK itself). The C and POSIX
// locales, or no locale at all (cron, `env -i`, many containers and ssh
// sessions), are almost never what the user chose, so they convert too.
// Each Chinese character is two GBK bytes and two columns on screen either
// way, so the table's byte-counted columns stay aligned.
//
// How printf's bytes are caught: stdout itself is left as it is (the C
// library's own stream; musl's `stdout` cannot even be assigned, glibc's
// only by an extension of its own). Instead descriptor 1, where stdout
// writes, is moved onto the write end of a pipe, and a thread of ours reads
// the other end, converts, and writes to the descriptor that was 1 before.
// Every write stdio makes passes there, in order, and goes out as soon as
// the thread has read it: nothing is kept back but a lead byte whose trail
// byte has not come yet. The thread takes no signal: the program's handlers
// run on its main thread, as they always have.
//
// Two points where the order with other output matters wait for the thread
// to catch up (FlushStandardOutput): before standard error is written, and
// before the terminal's mode changes. At exit the pipe is closed and the
// thread is waited for, so that nothing printed is lost.
//
// SMSPROBE_NO_CONVERT in the environment turns the conversion off, so that
// the raw GBK bytes can be looked at.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/beyond_win32.h"
#include "platform/posix/console_output.h"
#include "platform/posix/descriptor_wait.h"
#include "platform/posix/gbk_utf8.h"

namespace {

// The locale in force for character types, by the usual precedence: the
// first of LC_ALL, LC_CTYPE, LANG that is set and not empty.
const char *CharacterLocale() {
  const char *const names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
  for (const char *name : names) {
    const char *value = getenv(name);
    if (value != nullptr && value[0] != '\0') return value;
  }
  return "";
}

bool NameIs(const char *text, size_t length, const char *name) {
  return length == strlen(name) && memcmp(text, name, length) == 0;
}

// Compares a charset name with one of the GB names written in upper case
// without punctuation: "gb18030", "GB-18030" and "GB_18030" all match
// "GB18030", "euc-cn" and "eucCN" match "EUCCN".
bool CharsetIs(const char *charset, size_t length, const char *name) {
  const char *n = name;
  for (size_t i = 0; i < length; i++) {
    if (charset[i] == '-' || charset[i] == '_') continue;
    if (*n == '\0' || toupper(static_cast<unsigned char>(charset[i])) != *n) {
      return false;
    }
    n++;
  }
  return *n == '\0';
}

// Whether a locale name (language[_territory][.charset][@modifier]) names
// a GB charset. With no charset the territory's default counts: glibc's
// zh_CN and zh_SG are GB2312.
bool NamesGbCharset(const char *locale) {
  const size_t nameEnd = strcspn(locale, "@");
  const size_t dot = strcspn(locale, ".@");
  if (dot == nameEnd) {
    return NameIs(locale, dot, "zh_CN") || NameIs(locale, dot, "zh_SG");
  }
  const char *charset = locale + dot + 1;
  const size_t length = nameEnd - dot - 1;
  const char *const gbNames[] = {"GBK", "GB2312", "GB18030", "EUCCN"};
  for (const char *name : gbNames) {
    if (CharsetIs(charset, length, name)) return true;
  }
  return false;
}

bool WriteFully(int fd, const char *data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Set up once at start-up; they live for the whole process and are never
// destroyed, since stdio flushes stdout at exit, after static destructors
// have run.
GbkToUtf8 *Converter = nullptr;
int RealOutput = -1;  // the descriptor that was 1: the converted bytes' way out
int PipeReadEnd = -1;
pthread_t RelayThread;
bool Relaying = false;  // the thread runs and descriptor 1 is its pipe

// Held by the thread from each read to the end of its write, and by a wait
// for the thread (WaitForRelay) while it looks at what the pipe holds.
pthread_mutex_t RelayLock = PTHREAD_MUTEX_INITIALIZER;
pthread_cond_t RelayDone = PTHREAD_COND_INITIALIZER;  // after each piece
bool RelayEnded = false;    // the thread has returned (under RelayLock)
bool OutputRefused = false; // the way out took no more: the rest is dropped
int OutputError = 0;        // the errno of the write that was refused

constexpr size_t kPiece = 4096;
char RelayIn[kPiece];
char RelayOut[kPiece * GbkToUtf8::kMaxOutputPerByte];

// The thread: what arrives through the pipe, converted, to the real output,
// until the pipe's write end is closed at exit. When the real output takes
// nothing more (a pipe whose reader has gone), what follows is read and
// dropped, so that the program never blocks on a full pipe; a broken pipe is
// signalled to the process as the write itself would have signalled it.
void *Relay(void *) {
  for (;;) {
    // The wait for bytes is outside the lock, so that a wait for the
    // thread never waits on an empty pipe. A wait that fails (poll has no
    // reason to but a lack of kernel memory) is tried again: giving up would
    // leave the program to block on a pipe that nobody reads.
    const IoWait ready = WaitForDescriptor(PipeReadEnd, WaitFor::kReading, -1);
    if (ready == kIoFailed) usleep(1000);
    if (ready == kIoFailed || ready == kIoInterrupted) continue;
    pthread_mutex_lock(&RelayLock);
    const ssize_t got = read(PipeReadEnd, RelayIn, kPiece);
    const int readError = errno;
    if (got > 0 && !OutputRefused) {
      const size_t produced =
          Converter->Convert(RelayIn, static_cast<size_t>(got), RelayOut);
      if (!WriteFully(RealOutput, RelayOut, produced)) {
        OutputRefused = true;
        OutputError = errno;
        if (errno == EPIPE) kill(getpid(), SIGPIPE);
      }
    }
    const bool ended = got == 0 || (got < 0 && readError != EINTR &&
                                    readError != EAGAIN);
    if (ended) RelayEnded = true;
    pthread_cond_broadcast(&RelayDone);
    pthread_mutex_unlock(&RelayLock);
    if (ended) break;
  }
  pthread_mutex_lock(&RelayLock);
  RelayEnded = true;
  pthread_cond_broadcast(&RelayDone);
  pthread_mutex_unlock(&RelayLock);
  return nullptr;
}

// Returns once every byte written to descriptor 1 so far has gone out
// converted: the pipe is empty while the thread is between pieces.
void WaitForRelay() {
  pthread_mutex_lock(&RelayLock);
  int pending = 0;
  while (!RelayEnded && ioctl(PipeReadEnd, FIONREAD, &pending) == 0 &&
         pending > 0) {
    pthread_cond_wait(&RelayDone, &RelayLock);
  }
  pthread_mutex_unlock(&RelayLock);
}

// At exit (after main has returned or exit was called, and after the exit
// routine of the side's program life): descriptor 1 back to what it was, which
// closes the pipe's only write end, so that the thread reads to the end;
// then the thread waited for.
void DrainAtExit() {
  fflush(stdout);
  if (dup2(RealOutput, STDOUT_FILENO) < 0) close(STDOUT_FILENO);
  pthread_join(RelayThread, nullptr);
  Relaying = false;
}

// A descriptor of at least 3, close-on-exec, in place of fd (closed): a
// pipe's end never lands on 0, 1 or 2 even when one of those was closed.
int MovedAbove2(int fd) {
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 3);
  close(fd);
  return moved;
}

}  // namespace

// Called before main (the side's start-up: Linux's program_life.h): the
// tool's code prints with printf and knows nothing of the system, yet its
// first byte already goes through the converter. Any step that fails leaves
// standard output as it was (the GBK bytes as they are).
void InstallOutputConverter() {
  if (Relaying) return;
  if (getenv("SMSPROBE_NO_CONVERT") != nullptr) return;
  if (NamesGbCharset(CharacterLocale())) return;

  RealOutput = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
  if (RealOutput < 0) return;  // no standard output at all
  int ends[2];
  if (pipe(ends) != 0) {
    close(RealOutput);
    return;
  }
  PipeReadEnd = MovedAbove2(ends[0]);
  const int writeEnd = MovedAbove2(ends[1]);
  if (PipeReadEnd < 0 || writeEnd < 0) {
    if (PipeReadEnd >= 0) close(PipeReadEnd);
    if (writeEnd >= 0) close(writeEnd);
    close(RealOutput);
    return;
  }
  Converter = new GbkToUtf8();
  // The thread is made with every signal blocked, and keeps them so.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &previous);
  const bool started = pthread_create(&RelayThread, nullptr, Relay, nullptr) == 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (!started) {
    close(writeEnd);
    close(PipeReadEnd);
    close(RealOutput);
    delete Converter;
    Converter = nullptr;
    return;
  }
  // Nothing has been printed yet; what stdout might hold goes out first all
  // the same. stdout is buffered as it would be on the real output: by
  // lines on a terminal (stdio, seeing a pipe, would buffer in blocks).
  // The side's start-up then makes it line-buffered whatever the real
  // output is (Linux's SendOutputByLines, program_life.h).
  fflush(stdout);
  if (isatty(RealOutput)) setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);
  const bool moved = dup2(writeEnd, STDOUT_FILENO) == STDOUT_FILENO;
  // Descriptor 1 is now the pipe's only write end (or, if the move failed,
  // the thread sees the pipe close and ends).
  close(writeEnd);
  if (!moved) {
    pthread_join(RelayThread, nullptr);
    return;
  }
  Relaying = true;
  atexit(DrainAtExit);
}

int StandardOutputDescriptor() { return Relaying ? RealOutput : STDOUT_FILENO; }

void FlushStandardOutput() {
  fflush(stdout);
  if (Relaying) WaitForRelay();
}

int EndStandardOutput() {
  errno = 0;
  const bool flushed = fflush(stdout) == 0;
  const int flushError = errno;
  if (Relaying) {
    WaitForRelay();
    pthread_mutex_lock(&RelayLock);
    const int refused = OutputRefused ? OutputError : 0;
    pthread_mutex_unlock(&RelayLock);
    if (refused != 0) return refused;
  }
  if (!flushed && flushError != 0) return flushError;
  if (!ferror(stdout)) return 0;
  // An earlier write failed, and errno has moved on since. Descriptor 1
  // tells its error again for a write of nothing (a full device does); else
  // all that is known is that the output failed.
  if (write(STDOUT_FILENO, "", 0) < 0 && errno != 0) return errno;
  return EIO;
}
