#include "rt31_mem.h"

uint32_t RT31JMemLength(uint32_t n) { return (n + 3u) & ~3u; }

void* RT31JMemAlloc(MMemMgr hMemMgr, uint32_t size) { return MMemAlloc(hMemMgr, size); }

void RT31JMemFree(MMemMgr hMemMgr, void* p) {
  if (p) MMemFree(hMemMgr, p);
}

void* RT31JMemSet(void* p, int32_t value, uint32_t n) { return MMemSet(p, value & 0xFF, n); }

void* RT31JMemCpy(void* dst, const void* src, uint32_t n) { return MMemCpy(dst, src, n); }

MMemMgr RT31JMemMgrCreate(void* buffer, uint32_t size) { return MMemMgrCreate(buffer, size); }

void RT31JMemMgrDestroy(MMemMgr hMemMgr) { MMemMgrDestroy(hMemMgr); }

void RT31JImgMemCpy(void* dst, int32_t dstPitch, const void* src, int32_t srcPitch,
                    uint32_t rowBytes, int32_t rows) {
  if (dst == src || rows == 0) return;
  auto* d = static_cast<uint8_t*>(dst);
  auto* s = static_cast<const uint8_t*>(src);
  for (int32_t y = 0; y < rows; ++y) {
    RT31JMemCpy(d, s, rowBytes);
    d += dstPitch;
    s += srcPitch;
  }
}

uint32_t RT31JGetMaxAllocMemSize(MMemMgr hMemMgr) {
  constexpr uint32_t kLargest = 0x500000;  // 5 MiB
  constexpr uint32_t kStep = 0x40000;      // 256 KiB
  for (uint32_t size = kLargest;; size -= kStep) {
    RT31JMemFree(hMemMgr, nullptr);
    void* p = RT31JMemAlloc(hMemMgr, size);
    if (p) {
      RT31JMemFree(hMemMgr, p);
      return size;
    }
    if (size == 0) return 0;
  }
}
