// Object store of face detection and tracking: 32-byte aligned blocks, a bump
// pool for an engine's fixed buffers and images, block storages with growable
// sequences, and the equivalence partition of a sequence.
#ifndef FACELIB_DETECT_VFD_STORAGE_H
#define FACELIB_DETECT_VFD_STORAGE_H

#include <stdint.h>

#include "mmem.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct VfMemManager {
  uint8_t* start;   // pool bytes, right after this record's block header
  MMemMgr handle;   // where the pool and any overflow block come from
  int32_t used;     // multiple of 4
  int32_t capacity;
  void* overflow;   // chain of blocks handed out when the pool was full
} VfMemManager;

#define VF_IMAGE_TAG 28
#define VF_DEPTH_8U 8u
#define VF_DEPTH_16S 0x80000010u
#define VF_DEPTH_32S 0x80000020u

typedef struct VfImage {
  int32_t nSize;  // always VF_IMAGE_TAG
  int32_t width;
  int32_t height;
  uint32_t depth;  // bits per value; bit 31 marks a signed type
  int32_t nChannels;
  int32_t widthStep;
  uint8_t* imageData;
} VfImage;

typedef struct VfMemBlock {
  struct VfMemBlock* prev;
  struct VfMemBlock* next;
} VfMemBlock;

#define VF_STORAGE_SIGNATURE 0x42890000u
#define VF_STORAGE_BLOCK_DEFAULT 8064

typedef struct VfMemStorage {
  uint32_t signature;
  VfMemBlock* bottom;  // first block
  VfMemBlock* top;     // current block
  struct VfMemStorage* parent;
  int32_t block_size;
  int32_t free_space;
} VfMemStorage;

typedef struct VfSeqBlock {
  struct VfSeqBlock* prev;
  struct VfSeqBlock* next;
  int32_t start_index;
  int32_t count;  // elements in use, or capacity in bytes on the free list
  uint8_t* data;
} VfSeqBlock;

#define VF_SEQ_SIGNATURE 0x42990000u

typedef struct VfSeq {
  uint32_t flags;
  int32_t header_size;
  void* link[4];
  int32_t total;
  int32_t elem_size;
  uint8_t* block_max;
  uint8_t* ptr;
  int32_t delta_elems;
  VfMemStorage* storage;
  VfSeqBlock* free_blocks;
  VfSeqBlock* first;
} VfSeq;

typedef struct VfPartitionNode {
  struct VfPartitionNode* parent;
  const void* element;
  int32_t rank;
} VfPartitionNode;

typedef int32_t (*VfPartitionPredicate)(const void* a, const void* b, void* user);

void* fpvf_vfAlloc(uint32_t size, MMemMgr mem);
// Test seam: the nth call of fpvf_vfAlloc from now on fails (0: none); the
// calls since are counted.
void vfdFailAllocationForTesting(int32_t nth);
int32_t vfdAllocationCallsForTesting(void);
void fpvf_vfFree(void* pp, MMemMgr mem);

VfMemManager* fpvf_vfCreateMemManager(int32_t capacity, MMemMgr mem);
void* fpvf_vfAllocMem(uint32_t size, VfMemManager* mgr);
void fpvf_vfDestroyMemManager(VfMemManager** mgr);
VfImage* fpvf_vfCreateImage(int32_t width, int32_t height, uint32_t depth, int32_t channels,
                            VfMemManager* mgr);
VfImage* fpvf_vfCreateImageHeader(int32_t width, int32_t height, uint32_t depth, int32_t channels,
                                  uint8_t* data, VfMemManager* mgr);
// Row step of an image of that shape: rows padded to whole 32-bit words.
int32_t fpvf_vfImageStep(int32_t width, uint32_t depth, int32_t channels);

VfMemStorage* fpvf_vfCreateMemStorage(int32_t block_size, MMemMgr mem);
VfMemStorage* fpvf_vfCreateChildMemStorage(VfMemStorage* parent, MMemMgr mem);
int32_t fpvf_vfReleaseMemStorage(VfMemStorage** storage, MMemMgr mem);
void* fpvf_vfStorageAlloc(VfMemStorage* storage, uint32_t size, MMemMgr mem);
int32_t fpvf_vfStorageNextBlock(VfMemStorage* storage, MMemMgr mem);

VfSeq* fpvf_vfCreateSeq(uint32_t flags, int32_t header_size, int32_t elem_size,
                        VfMemStorage* storage, MMemMgr mem);
void* fpvf_vfGetSeqElem(const VfSeq* seq, int32_t index, VfSeqBlock** block);
void* fpvf_vfSeqPush(VfSeq* seq, const void* element, MMemMgr mem);
void fpvf_vfClearSeq(VfSeq* seq);
int32_t fpvf_vfSeqAddBlock(VfSeq* seq, MMemMgr mem);
int32_t fpvf_vfPartitionSeq(MMemMgr mem, VfSeq* seq, VfMemStorage* storage, VfSeq** labels,
                            VfPartitionPredicate predicate, void* user, int32_t is_set);

#ifdef __cplusplus
}
#endif

#endif
