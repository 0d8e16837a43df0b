// Block memory storage, growable sequences and the equivalence partition of a
// sequence, used by the cascade detectors to collect and group their hits.
#ifndef FACELIB_FEATURES_VF_STORAGE_H
#define FACELIB_FEATURES_VF_STORAGE_H

#include <stdint.h>

#include "mmem.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
  VF_STORAGE_MAGIC = 0x42890000,
  // Occupies the upper 16 bits of VfSeq::flags; the lower 16 come from the caller.
  VF_SEQ_MAGIC = 0x42990000,
  VF_STORAGE_BLOCK_DEFAULT = 8064,
};

// Header at the start of each heap block; the pieces handed out follow it.
typedef struct VfMemBlock {
  struct VfMemBlock* prev;
  struct VfMemBlock* next;
} VfMemBlock;

// Allocation state over a list of equal-sized blocks. Those from bottom to top are in use, and
// those after top wait for reuse.
typedef struct VfMemStorage {
  uint32_t signature;
  VfMemBlock* bottom;
  VfMemBlock* top;
  // Null for a storage that takes its blocks from the heap; otherwise the storage that lends
  // blocks and gets them back, so it must outlive the child.
  struct VfMemStorage* parent;
  int32_t block_size;
  // Unused bytes at the end of top, kept a multiple of 8 by allocation.
  int32_t free_space;
} VfMemStorage;

// A bookmark, not a copy: it is usable only while its block is still in the storage's list.
typedef struct VfMemStoragePos {
  VfMemBlock* top;
  int32_t free_space;
} VfMemStoragePos;

// Part of a ring, where start_index plus count gives the next block's start_index, except at the
// wrap to first.
typedef struct VfSeqBlock {
  struct VfSeqBlock* prev;
  struct VfSeqBlock* next;
  int32_t start_index;
  int32_t count;  // elements; bytes of room while the block is on the free list
  uint8_t* data;
} VfSeqBlock;

// Elements are contiguous within a block but not across blocks, so step through them with
// vfGetSeqElem instead of pointer arithmetic.
typedef struct VfSeq {
  uint32_t flags;
  int32_t header_size;
  void* h_prev;
  void* h_next;
  void* v_prev;
  void* v_next;
  int32_t total;
  int32_t elem_size;
  // End of the last block's room; a push grows the sequence when ptr, the next slot to write,
  // reaches it.
  uint8_t* block_max;
  uint8_t* ptr;
  // Number of elements to add per growth; the actual number may be smaller near the end of a
  // storage block.
  int32_t delta_elems;
  VfMemStorage* storage;
  // Blocks kept by vfClearSeq, chained through next alone.
  VfSeqBlock* free_blocks;
  // Null when empty; first->prev is the block being filled.
  VfSeqBlock* first;
} VfSeq;

// Similarity predicate of the partition: non-zero when a and b belong to one class.
typedef int32_t (*VfCmpFunc)(const void* a, const void* b, void* userdata);

VfMemStorage* vfCreateMemStorage(int32_t block_size, MMemMgr hMem);
VfMemStorage* vfCreateChildMemStorage(VfMemStorage* parent, MMemMgr hMem);
void vfClearMemStorage(VfMemStorage* storage, MMemMgr hMem);
void vfReleaseMemStorage(VfMemStorage** storage, MMemMgr hMem);
VfSeq* vfCreateSeq(int32_t flags, int32_t header_size, int32_t elem_size, VfMemStorage* storage,
                   MMemMgr hMem);
void* vfSeqPush(VfSeq* seq, const void* element, MMemMgr hMem);
void* vfGetSeqElem(const VfSeq* seq, int32_t index, VfSeqBlock** block);
void vfClearSeq(VfSeq* seq);
// Writes one int32_t label per element in order, from 0 up to the returned count minus 1, or -1
// for a free slot when is_set is non-zero.
int32_t vfPartitionSeq(MMemMgr hMem, VfSeq* seq, VfMemStorage* storage, VfSeq** labels,
                       VfCmpFunc is_equal, void* userdata, int32_t is_set);

VfMemStorage* TWISTKIT_ecl_vfCreateMemStorage(int32_t block_size, MMemMgr hMem);
VfMemStorage* TWISTKIT_ecl_vfCreateChildMemStorage(VfMemStorage* parent, MMemMgr hMem);
void TWISTKIT_ecl_vfClearMemStorage(VfMemStorage* storage, MMemMgr hMem);
void TWISTKIT_ecl_vfReleaseMemStorage(VfMemStorage** storage, MMemMgr hMem);
VfSeq* TWISTKIT_ecl_vfCreateSeq(int32_t flags, int32_t header_size, int32_t elem_size,
                                VfMemStorage* storage, MMemMgr hMem);
void* TWISTKIT_ecl_vfSeqPush(VfSeq* seq, const void* element, MMemMgr hMem);
void* TWISTKIT_ecl_vfGetSeqElem(const VfSeq* seq, int32_t index, VfSeqBlock** block);
void TWISTKIT_ecl_vfClearSeq(VfSeq* seq);
int32_t TWISTKIT_ecl_vfPartitionSeq(MMemMgr hMem, VfSeq* seq, VfMemStorage* storage,
                                    VfSeq** labels, VfCmpFunc is_equal, void* userdata,
                                    int32_t is_set);
void TWISTKIT_ecl_vfSaveMemStoragePos(const VfMemStorage* storage, VfMemStoragePos* pos);
void TWISTKIT_ecl_vfRestoreMemStoragePos(VfMemStorage* storage, const VfMemStoragePos* pos);
void TWISTKIT_ecl_vfSetSeqBlockSize(VfSeq* seq, int32_t delta_elems);

// Rectangle similarity of the base-module detector; elements are {x, y, width, height}.
int32_t TWISTKIT_ecl_vfIsSameRect(const void* a, const void* b, void* userdata);

#ifdef __cplusplus
}
#endif

#endif
