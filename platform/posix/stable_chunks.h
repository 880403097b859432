// A table of T indexed from 0 that grows by chunks which never move once
// allocated, and never throws: the handle table (handles.h) and the
// terminal states (terminal_states.h) are built on it.
//
// Chunk k holds kFirstChunkSlots << k entries and is allocated when the
// table first reaches it. The chunks together hold more entries than a
// process can have descriptors (an int), so the table never runs out before
// they do. An entry's address stays the same for the life of the process, and
// a chunk is published whole, so a signal handler may walk the table while
// the program is growing it.
#pragma once

#include <atomic>
#include <cstddef>
#include <new>

template <typename T>
class StableChunks {
 public:
  // The entry at index, or nullptr when its chunk has not been allocated.
  // Async-signal-safe.
  T *Find(size_t index) const {
    int chunk = 0;
    size_t offset = 0;
    if (!Locate(index, &chunk, &offset)) return nullptr;
    T *entries = chunks_[chunk].load(std::memory_order_acquire);
    return entries != nullptr ? &entries[offset] : nullptr;
  }

  // The entry at index, its chunk allocated first (value-initialised) if it
  // was not; nullptr when index lies past the table or memory runs out.
  T *Make(size_t index) {
    int chunk = 0;
    size_t offset = 0;
    if (!Locate(index, &chunk, &offset)) return nullptr;
    T *entries = chunks_[chunk].load(std::memory_order_relaxed);
    if (entries == nullptr) {
      entries = new (std::nothrow) T[kFirstChunkSlots << chunk]();
      if (entries == nullptr) return nullptr;
      // Published whole: a handler that finds the chunk finds its entries
      // initialised.
      chunks_[chunk].store(entries, std::memory_order_release);
    }
    return &entries[offset];
  }

  // Calls visit(index, entry) for every entry of every allocated chunk, in
  // order. Async-signal-safe when visit is.
  template <typename Visit>
  void ForEach(Visit visit) const {
    size_t index = 0;
    for (int chunk = 0; chunk < kChunkCount; chunk++) {
      T *entries = chunks_[chunk].load(std::memory_order_acquire);
      const size_t count = kFirstChunkSlots << chunk;
      // Chunks are allocated as the table reaches them, but an entry far in
      // may be made before the ones below it: look at every chunk.
      if (entries != nullptr) {
        for (size_t i = 0; i < count; i++) visit(index + i, entries[i]);
      }
      index += count;
    }
  }

 private:
  static constexpr size_t kFirstChunkSlots = 64;
  static constexpr int kChunkCount = 32;

  // The chunk that holds entry `index`, and the entry's place in it; false
  // past the last chunk.
  static bool Locate(size_t index, int *chunk, size_t *offset) {
    // Chunk k starts at kFirstChunkSlots * (2^k - 1).
    size_t units = index / kFirstChunkSlots + 1;
    int k = 0;
    while (units > 1) {
      units >>= 1;
      k++;
    }
    if (k >= kChunkCount) return false;
    *chunk = k;
    *offset = index - kFirstChunkSlots * ((size_t(1) << k) - 1);
    return true;
  }

  std::atomic<T *> chunks_[kChunkCount]{};
};
