// The Linux layer's handle table: it grows as handles are taken, its slots
// stay where they are while it grows, and freed slots are taken again.
#include "platform/posix/handles.h"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace {

// Handles of port kind on no descriptor at all: each slot's fd holds a
// negative mark of its own, so that a slot found by a handle shows which
// handle it was taken for, and the close's calls on it fail harmlessly.
int MarkOf(size_t i) { return -2 - int(i); }

TEST(HandleTable, GrowsWithoutMovingItsSlots) {
  // Far more than any fixed table the layer ever had, and than the first
  // several chunks.
  constexpr size_t kCount = 5000;
  std::vector<HANDLE> handles;
  std::vector<const HandleSlot *> slots;
  for (size_t i = 0; i < kCount; i++) {
    const HANDLE h = NewHandle(kHandlePort, MarkOf(i));
    ASSERT_NE(h, INVALID_HANDLE_VALUE) << i << ": " << GetLastError();
    ASSERT_NE(h, nullptr) << i;
    handles.push_back(h);
    slots.push_back(SlotOf(h, kHandlePort));
    ASSERT_NE(slots.back(), nullptr) << i;
  }
  EXPECT_EQ(std::set<HANDLE>(handles.begin(), handles.end()).size(), kCount);
  for (size_t i = 0; i < kCount; i++) {
    SCOPED_TRACE(i);
    const HandleSlot *slot = SlotOf(handles[i], kHandlePort);
    EXPECT_EQ(slot, slots[i]) << "the slot moved as the table grew";
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->fd, MarkOf(i));
    EXPECT_EQ(SlotOf(handles[i], kHandleConsole), nullptr);
  }

  // Every other handle given back; the next ones taken are those, lowest
  // first, and a given-back handle is refused until it is taken again.
  for (size_t i = 0; i < kCount; i += 2) ASSERT_TRUE(CloseHandle(handles[i]));
  for (size_t i = 0; i < kCount; i += 2) {
    SCOPED_TRACE(i);
    EXPECT_EQ(SlotOf(handles[i], kHandlePort), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(handles[i]));
    EXPECT_EQ(SlotOf(handles[i + 1], kHandlePort)->fd, MarkOf(i + 1));
  }
  for (size_t i = 0; i < kCount; i += 2) {
    SCOPED_TRACE(i);
    const HANDLE h = NewHandle(kHandlePort, MarkOf(i));
    EXPECT_EQ(h, handles[i]);
    EXPECT_EQ(SlotOf(h, kHandlePort), slots[i]);
  }
  for (const HANDLE h : handles) EXPECT_TRUE(CloseHandle(h));
  // All free again: the first handle taken is the first one of the table.
  const HANDLE first = NewHandle(kHandlePort, MarkOf(0));
  EXPECT_EQ(first, handles[0]);
  EXPECT_TRUE(CloseHandle(first));
}

TEST(HandleTable, ValuesOutsideTheTableAreRefused) {
  const HANDLE h = NewHandle(kHandlePort, MarkOf(0));
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const LONG_PTR beyond = LONG_PTR(1) << 40;  // past every chunk
  const HANDLE refused[] = {
      nullptr, INVALID_HANDLE_VALUE, reinterpret_cast<HANDLE>(LONG_PTR(-7)),
      reinterpret_cast<HANDLE>(reinterpret_cast<LONG_PTR>(h) + 100000),
      reinterpret_cast<HANDLE>(beyond)};
  for (const HANDLE bad : refused) {
    SCOPED_TRACE(reinterpret_cast<LONG_PTR>(bad));
    SetLastError(0);
    EXPECT_EQ(SlotOf(bad, kHandlePort), nullptr);
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
    SetLastError(0);
    EXPECT_FALSE(CloseHandle(bad));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_HANDLE));
  }
  // A slot taken but not yet published is of no kind.
  HANDLE taken = INVALID_HANDLE_VALUE;
  HandleSlot *slot = TakeSlot(&taken);
  ASSERT_NE(slot, nullptr);
  EXPECT_NE(taken, h);
  EXPECT_EQ(SlotOf(taken, kHandlePort), nullptr);
  EXPECT_FALSE(CloseHandle(taken));
  PublishSlot(slot, kHandlePort);
  EXPECT_EQ(SlotOf(taken, kHandlePort), slot);
  EXPECT_TRUE(CloseHandle(taken));
  EXPECT_TRUE(CloseHandle(h));
}

}  // namespace
