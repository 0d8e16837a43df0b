// Memory layer of the face library: every allocation, free, fill and copy of the
// library goes through here. A null memory-manager handle means the system heap; a
// handle from MMemMgrCreate is a first-fit pool laid inside a caller's buffer.
#ifndef FACELIB_BASE_MMEM_H
#define FACELIB_BASE_MMEM_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// Opaque handle: null for the system heap, else the first block header of a pool.
// Pool blocks are aligned to, and sized in multiples of, MMEM_POOL_GRANULE bytes.
typedef void* MMemMgr;
#define MMEM_POOL_GRANULE (sizeof(void*) < 4 ? 4u : (unsigned)sizeof(void*))

void* MMemSet(void* dst, int32_t value, uint32_t count);
void* MMemCpy(void* dst, const void* src, uint32_t count);
void* MMemMove(void* dst, const void* src, uint32_t count);
int32_t MMemCmp(const void* a, const void* b, uint32_t count);

MMemMgr MMemMgrCreate(void* buffer, uint32_t size);
void MMemMgrDestroy(MMemMgr mgr);

void* MMemAlloc(MMemMgr mgr, uint32_t size);
void MMemFree(MMemMgr mgr, void* p);
void* MMemRealloc(MMemMgr mgr, void* p, uint32_t size);

void* MMemAllocStatic(MMemMgr pool, uint32_t size);
void MMemFreeStatic(MMemMgr pool, void* p);
void* MMemReallocStatic(MMemMgr pool, void* p, uint32_t size);

// Largest payload a pool could hand out now (0 when nothing is free); 2 for the
// system heap, which has no such figure.
uint32_t GetMaxAllocMemSize(MMemMgr mgr);

#ifdef __cplusplus
}
#endif

#endif
