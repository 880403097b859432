// The simulated console: its mode, and the queue of key records a test
// gives it; an empty queue is a failed read.
#include <functional>
#include <string>
#include <utility>

#include "platform/sim/world.h"

namespace sim {

void QueueKey(char character, WORD virtualKey, DWORD controlState) {
  INPUT_RECORD record{};
  record.EventType = KEY_EVENT;
  record.Event.KeyEvent.bKeyDown = TRUE;
  record.Event.KeyEvent.wRepeatCount = 1;
  record.Event.KeyEvent.wVirtualKeyCode = virtualKey;
  record.Event.KeyEvent.uChar.AsciiChar = character;
  record.Event.KeyEvent.dwControlKeyState = controlState;
  TheWorld->keys.push_back(record);
}

void QueueKeyUp(char character, WORD virtualKey) {
  QueueKey(character, virtualKey);
  TheWorld->keys.back().Event.KeyEvent.bKeyDown = FALSE;
}

void QueueRecord(const INPUT_RECORD &record) {
  TheWorld->keys.push_back(record);
}
void SetConsoleMissing() { TheWorld->consoleMissing = true; }
void AtNextKey(std::function<void()> fn) {
  TheWorld->atNextKey = std::move(fn);
}
const std::string &ConsoleOpenCall() { return TheWorld->consoleOpen; }
size_t KeysLeft() { return TheWorld->keys.size(); }

}  // namespace sim

using sim::TheWorld;

BOOL GetConsoleMode(HANDLE console, LPDWORD mode) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("GetConsoleMode");
  if (console != sim::kConsoleHandle || TheWorld->consoleMissing) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  *mode = TheWorld->consoleMode;
  return TRUE;
}

BOOL SetConsoleMode(HANDLE console, DWORD mode) {
  sim::WorldGuard guard(sim::WorldLock);
  sim::Log("SetConsoleMode(0x%X)", mode);
  if (console != sim::kConsoleHandle || TheWorld->consoleMissing) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  TheWorld->consoleMode = mode;
  return TRUE;
}

BOOL ReadConsoleInputA(HANDLE console, PINPUT_RECORD buffer, DWORD length,
                       LPDWORD read) {
  sim::WorldGuard guard(sim::WorldLock);
  *read = 0;
  if (console != sim::kConsoleHandle || TheWorld->consoleMissing ||
      length == 0) {
    sim::Log("ReadConsoleInputA: fails");
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  // An exhausted queue stands for a console whose read fails: a test that
  // forgot its key ends instead of hanging.
  if (TheWorld->keys.empty()) {
    sim::Log("ReadConsoleInputA: no input left");
    SetLastError(ERROR_OPERATION_ABORTED);
    return FALSE;
  }
  sim::Log("ReadConsoleInputA(%u) in mode 0x%X", length, TheWorld->consoleMode);
  if (TheWorld->atNextKey) {
    std::function<void()> fn = std::move(TheWorld->atNextKey);
    TheWorld->atNextKey = nullptr;
    fn();
  }
  *buffer = TheWorld->keys.front();
  TheWorld->keys.pop_front();
  *read = 1;
  return TRUE;
}
