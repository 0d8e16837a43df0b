#include "mmem.h"

#include <stdlib.h>
#include <string.h>

// A pool is a run of blocks, each an 8-byte header {u32 payload size, u32 used}
// followed by its payload, closed by an end marker whose size word is 0xFFFFFFFF.
// The pool start and every payload size are multiples of the granule, so every
// header and payload is aligned to it. The granule is the size of a pointer: 4 on
// the phone's 32-bit processor; on a 64-bit host it is 8, so that records holding
// pointers may live in pool memory.
namespace {

constexpr uint32_t kGranule = sizeof(void*) < 4 ? 4 : static_cast<uint32_t>(sizeof(void*));
constexpr uint32_t kEndMarker = 0xFFFFFFFFu;
constexpr uint32_t kHeaderBytes = 8;
// A block is split on allocation or growth when at least this much would remain.
constexpr uint32_t kSplitMin = 32;

struct BlockHeader {
  uint32_t size;
  uint32_t used;
};
static_assert(sizeof(BlockHeader) == kHeaderBytes, "pool block header is two words");

BlockHeader* NextBlock(BlockHeader* b) {
  return reinterpret_cast<BlockHeader*>(reinterpret_cast<uint8_t*>(b) + kHeaderBytes + b->size);
}

bool IsEnd(const BlockHeader* b) { return b->size == kEndMarker; }

void* Payload(BlockHeader* b) { return reinterpret_cast<uint8_t*>(b) + kHeaderBytes; }

// Rounds n up to a multiple of the granule; false when that does not fit 32 bits.
bool RoundUpGranule(uint32_t n, uint32_t* out) {
  if (n > 0xFFFFFFFFu - (kGranule - 1)) return false;
  *out = (n + kGranule - 1) & ~(kGranule - 1);
  return true;
}

// Writes a free header of `size` payload bytes right behind block b's first `keep`
// payload bytes.
BlockHeader* SplitAfter(BlockHeader* b, uint32_t keep, uint32_t size) {
  auto* rest = reinterpret_cast<BlockHeader*>(reinterpret_cast<uint8_t*>(b) + kHeaderBytes + keep);
  rest->size = size;
  rest->used = 0;
  b->size = keep;
  return rest;
}

// Finds the block whose payload is p; `prev` receives the block before it (null for
// the first). Null when p is not a payload of this pool: the walk stops at the end
// marker.
BlockHeader* FindBlock(MMemMgr pool, const void* p, BlockHeader** prev) {
  BlockHeader* before = nullptr;
  for (auto* b = static_cast<BlockHeader*>(pool); !IsEnd(b); b = NextBlock(b)) {
    if (Payload(b) == p) {
      if (prev) *prev = before;
      return b;
    }
    before = b;
  }
  return nullptr;
}

}  // namespace

extern "C" {

void* MMemSet(void* dst, int32_t value, uint32_t count) {
  return memset(dst, value & 0xFF, count);
}

void* MMemCpy(void* dst, const void* src, uint32_t count) {
  if (count == 0) return dst;
  return memcpy(dst, src, count);
}

void* MMemMove(void* dst, const void* src, uint32_t count) {
  if (count == 0) return dst;
  return memmove(dst, src, count);
}

int32_t MMemCmp(const void* a, const void* b, uint32_t count) {
  if (count == 0) return 0;
  return memcmp(a, b, count);
}

MMemMgr MMemMgrCreate(void* buffer, uint32_t size) {
  if (buffer == nullptr) return nullptr;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(buffer);
  const uintptr_t mask = kGranule - 1;
  const uintptr_t start = (begin + mask) & ~mask;
  if (start - begin >= size) return nullptr;
  const uint32_t total = static_cast<uint32_t>((begin + size - start) & ~mask);
  if (total <= 16) return nullptr;
  auto* first = reinterpret_cast<BlockHeader*>(start);
  first->size = total - 16;
  first->used = 0;
  auto* end = reinterpret_cast<BlockHeader*>(start + total - kHeaderBytes);
  end->size = kEndMarker;
  end->used = 0;
  return first;
}

void MMemMgrDestroy(MMemMgr) {}

void* MMemAllocStatic(MMemMgr pool, uint32_t size) {
  uint32_t want;
  if (pool == nullptr || size == 0 || !RoundUpGranule(size, &want)) return nullptr;
  for (auto* b = static_cast<BlockHeader*>(pool); !IsEnd(b); b = NextBlock(b)) {
    if (b->used != 0 || b->size < want) continue;
    const uint32_t spare = b->size - want;
    if (spare >= kHeaderBytes && spare - kHeaderBytes >= kSplitMin) {
      SplitAfter(b, want, spare - kHeaderBytes);
    }
    b->used = 1;
    return Payload(b);
  }
  return nullptr;
}

void MMemFreeStatic(MMemMgr pool, void* p) {
  if (pool == nullptr || p == nullptr) return;
  BlockHeader* prev = nullptr;
  BlockHeader* b = FindBlock(pool, p, &prev);
  if (b == nullptr) return;
  b->used = 0;
  BlockHeader* next = NextBlock(b);
  if (!IsEnd(next) && next->used == 0) b->size += kHeaderBytes + next->size;
  if (prev != nullptr && prev->used == 0) prev->size += kHeaderBytes + b->size;
}

void* MMemReallocStatic(MMemMgr pool, void* p, uint32_t size) {
  uint32_t want;
  if (pool == nullptr || size == 0 || !RoundUpGranule(size, &want)) return nullptr;
  if (p == nullptr) return MMemAllocStatic(pool, size);
  BlockHeader* b = FindBlock(pool, p, nullptr);
  if (b == nullptr) return nullptr;
  const uint32_t have = b->size;
  BlockHeader* next = NextBlock(b);

  if (have < want) {
    if (!IsEnd(next) && next->used == 0 && want - have <= next->size) {
      const uint32_t joined = have + next->size;  // payload bytes before the merge header
      b->size = joined + kHeaderBytes;
      if (joined - want >= kSplitMin) SplitAfter(b, want, joined - want);
      return p;
    }
    void* moved = MMemAllocStatic(pool, size);
    if (moved == nullptr) return nullptr;
    memcpy(moved, p, have);
    MMemFreeStatic(pool, p);
    return moved;
  }

  // Shrinking splits only when more than 32 bytes would remain behind the header.
  if (have - want >= kHeaderBytes && have - want - kHeaderBytes > kSplitMin) {
    const bool next_free = !IsEnd(next) && next->used == 0;
    const uint32_t next_size = next_free ? next->size : 0;
    BlockHeader* rest = SplitAfter(b, want, have - want - kHeaderBytes);
    if (next_free) rest->size += kHeaderBytes + next_size;
  }
  return p;
}

void* MMemAlloc(MMemMgr mgr, uint32_t size) {
  return mgr == nullptr ? malloc(size) : MMemAllocStatic(mgr, size);
}

void MMemFree(MMemMgr mgr, void* p) {
  if (mgr == nullptr) {
    free(p);
  } else {
    MMemFreeStatic(mgr, p);
  }
}

void* MMemRealloc(MMemMgr mgr, void* p, uint32_t size) {
  return mgr == nullptr ? realloc(p, size) : MMemReallocStatic(mgr, p, size);
}

uint32_t GetMaxAllocMemSize(MMemMgr mgr) {
  if (mgr == nullptr) return 2;
  uint32_t best = 0;
  for (auto* b = static_cast<BlockHeader*>(mgr); !IsEnd(b); b = NextBlock(b)) {
    if (b->used == 0 && b->size > best) best = b->size;
  }
  return best;
}

}  // extern "C"
