// The tool prints GBK (code page 936). A Windows console shows those bytes as
// Chinese only while its output code page is 936; on every other code page
// (437, 850, 1252, 65001 and the rest) the title, the headers and 不可用 come
// out as other letters or replacement characters. So when standard output is
// a console, the bytes the tool prints are converted from GBK to UTF-16 and
// written with WriteConsoleW, which shows them whatever the code page is.
// The console's code page is never changed. Redirected to a file or a pipe,
// standard output gets the same GBK bytes as before, unbuffered: msvcrt
// buffers such a stdout in blocks (it takes line buffering for full
// buffering), and "smsprobe.exe | tee scan.log" would show nothing until the
// scan ends; so each row reaches the pipe as its port's turn ends.
//
// How the C runtime's output is caught: the tool prints with printf, which
// ends, whichever printf the compiler picked (msvcrt's or mingw-w64's own),
// in msvcrt's write to file descriptor 1. At start-up descriptor 1 is moved
// onto the write end of a pipe, and a thread of ours reads the other end,
// converts and writes to the console. Every byte written to descriptor 1
// passes there, in order. The pipe is no console, so msvcrt would buffer
// stdout in blocks and hold the prompt back while the tool waits for a key:
// stdout is made unbuffered, so each byte reaches the pipe when it is
// printed. At exit the pipe is closed and the thread is waited for, so
// nothing printed is lost.
//
// Like the Linux layer's GBK-to-UTF-8 stream, the converter keeps a lead
// byte that ends one read for the next: the bytes come through the pipe in
// pieces of any length, and a character's two bytes may be split.
//
// Standard error does not pass the relay: before the report after a scan
// is written there, WaitForConsoleOutput waits until the relay has written
// everything printed so far, so that the table stands above the report on
// the console. It sends a zero byte down the pipe, which the tool never
// prints (its cells and its document hold printable text only), and the
// relay answers when it comes to it.
#include "platform/windows/console_output.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/beyond_win32.h"

namespace {

constexpr UINT kGbkCodePage = 936;
constexpr DWORD kPiece = 4096;
// The most WaitForConsoleOutput waits: a console that takes no more text
// (its window scrolled back and held) must not hold the tool.
constexpr DWORD kCatchUpMs = 2000;

// GBK to UTF-16, as a stream: one byte at most is kept between calls.
class GbkToUtf16 {
 public:
  // Converts size bytes (at most kPiece) into out, which has room for
  // kPiece + 1 characters; returns the number of characters written.
  int Convert(const char *in, DWORD size, wchar_t *out) {
    char bytes[kPiece + 1];
    DWORD count = 0;
    if (pendingLead_ >= 0) bytes[count++] = static_cast<char>(pendingLead_);
    for (DWORD i = 0; i < size; i++) bytes[count++] = in[i];
    pendingLead_ = -1;
    // Up to the last whole character; a lead byte at the end waits for its
    // trail byte.
    DWORD whole = 0;
    while (whole < count) {
      if (!IsDBCSLeadByteEx(kGbkCodePage, static_cast<BYTE>(bytes[whole]))) {
        whole++;
      } else if (whole + 1 < count) {
        whole += 2;
      } else {
        pendingLead_ = static_cast<unsigned char>(bytes[whole]);
        break;
      }
    }
    return ToUtf16(bytes, whole, out);
  }

  // What is left at the end of the stream: a lead byte without its trail.
  int Finish(wchar_t *out) {
    if (pendingLead_ < 0) return 0;
    const char lead = static_cast<char>(pendingLead_);
    pendingLead_ = -1;
    return ToUtf16(&lead, 1, out);
  }

 private:
  static int ToUtf16(const char *bytes, DWORD count, wchar_t *out) {
    if (count == 0) return 0;
    return MultiByteToWideChar(kGbkCodePage, 0, bytes, static_cast<int>(count),
                               out, static_cast<int>(kPiece + 1));
  }

  int pendingLead_ = -1;  // the held lead byte, or -1
};

// Set up once at start-up, used by the thread and by the exit's wait.
HANDLE Console = INVALID_HANDLE_VALUE;  // our own handle to the console
// Descriptor 1 had no handle at start-up: the program was started without a
// standard output (no handle given, or one not valid here, which the C
// runtime takes as none). Whatever it prints is lost, and the run's end
// says so (EndStandardOutput). The ports' handles are CreateFile's, never
// bound to a descriptor, so none can become standard output.
bool OutputMissing = false;
// What _get_osfhandle gives for a standard descriptor without a handle.
constexpr intptr_t kNoHandle = -2;
HANDLE PipeReadEnd = INVALID_HANDLE_VALUE;
HANDLE RelayThread = nullptr;
// Set by the relay when it comes to a zero byte: every byte before it is on
// the console.
HANDLE RelayCaughtUp = nullptr;

void WriteToConsole(const wchar_t *text, int count) {
  while (count > 0) {
    DWORD written = 0;
    if (!WriteConsoleW(Console, text, static_cast<DWORD>(count), &written,
                       nullptr) ||
        written == 0) {
      return;  // a console that takes nothing more: drop the rest
    }
    text += written;
    count -= static_cast<int>(written);
  }
}

// The thread: everything that arrives through the pipe, converted, to the
// console, until the pipe is closed.
DWORD WINAPI RelayToConsole(LPVOID) {
  GbkToUtf16 converter;
  static char in[kPiece];
  static wchar_t out[kPiece + 1];
  DWORD got = 0;
  while (ReadFile(PipeReadEnd, in, kPiece, &got, nullptr) && got > 0) {
    // The text between zero bytes; each zero byte answers a wait.
    DWORD start = 0;
    for (DWORD i = 0; i <= got; i++) {
      if (i < got && in[i] != '\0') continue;
      if (i > start) {
        WriteToConsole(out, converter.Convert(in + start, i - start, out));
      }
      if (i < got) SetEvent(RelayCaughtUp);
      start = i + 1;
    }
  }
  WriteToConsole(out, converter.Finish(out));
  return 0;
}

// At exit (after main has returned or exit was called): the write end of
// the pipe closed, so that the thread reads to the end, and waited for.
void DrainAtExit() {
  fflush(stdout);
  _close(1);
  WaitForSingleObject(RelayThread, INFINITE);
}

// A constructor, so that it runs before main: the tool's code prints with
// printf and knows nothing of consoles, yet its first byte already goes
// through the converter. Any step that fails leaves standard output as it
// was (the GBK bytes straight to the console).
__attribute__((constructor)) void InstallConsoleOutput() {
  const intptr_t osHandle = _get_osfhandle(1);
  const HANDLE output = reinterpret_cast<HANDLE>(osHandle);
  OutputMissing = output == INVALID_HANDLE_VALUE || output == nullptr ||
                  osHandle == kNoHandle;
  DWORD mode = 0;
  if (output == INVALID_HANDLE_VALUE || !GetConsoleMode(output, &mode)) {
    // A file, a pipe, or nothing: the bytes as they are, as they are printed.
    setvbuf(stdout, nullptr, _IONBF, 0);
    return;
  }
  // Moving descriptor 1 closes the handle it had: the thread writes to a
  // duplicate of it.
  if (!DuplicateHandle(GetCurrentProcess(), output, GetCurrentProcess(),
                       &Console, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return;
  }
  HANDLE writeEnd = INVALID_HANDLE_VALUE;
  if (!CreatePipe(&PipeReadEnd, &writeEnd, nullptr, 0)) {
    CloseHandle(Console);
    return;
  }
  RelayCaughtUp = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  // Text mode, as descriptor 1 is: a line feed still goes out as CR LF.
  const int pipeFd =
      _open_osfhandle(reinterpret_cast<intptr_t>(writeEnd), _O_TEXT);
  if (pipeFd < 0) {
    CloseHandle(writeEnd);
    CloseHandle(PipeReadEnd);
    CloseHandle(Console);
    return;
  }
  RelayThread = CreateThread(nullptr, 0, RelayToConsole, nullptr, 0, nullptr);
  if (RelayThread == nullptr) {
    _close(pipeFd);
    CloseHandle(PipeReadEnd);
    CloseHandle(Console);
    return;
  }
  // Nothing has been printed yet; each byte printed from now on is written
  // through at once.
  fflush(stdout);
  setvbuf(stdout, nullptr, _IONBF, 0);
  const bool moved = _dup2(pipeFd, 1) == 0;
  // Descriptor 1 is now the pipe's only writer (or, if the move failed, the
  // thread sees the pipe close and ends).
  _close(pipeFd);
  if (moved) atexit(DrainAtExit);
}

}  // namespace

void WaitForConsoleOutput() {
  fflush(stdout);
  if (RelayThread == nullptr || RelayCaughtUp == nullptr) return;
  const HANDLE pipe = reinterpret_cast<HANDLE>(_get_osfhandle(1));
  const char mark = '\0';
  DWORD written = 0;
  if (pipe == INVALID_HANDLE_VALUE ||
      !WriteFile(pipe, &mark, 1, &written, nullptr) || written != 1) {
    return;
  }
  WaitForSingleObject(RelayCaughtUp, kCatchUpMs);
}

// EndStandardOutput (platform/beyond_win32.h): stdout is unbuffered, or
// relayed to a console, which takes every byte; a file or a pipe that
// refused one has left its error on the stream, and errno as the failed
// write set it (nothing the tool calls after its last printf is msvcrt's).
// Without a standard output nothing got anywhere: EBADF, as for a write to
// a descriptor that is not open, whatever the runtime made of the writes.
int EndStandardOutput() {
  const int lastError = errno;
  if (fflush(stdout) != 0) return errno != 0 ? errno : EIO;
  if (OutputMissing) return EBADF;
  if (!ferror(stdout)) return 0;
  return lastError != 0 ? lastError : EIO;
}
