// Block storages hand out 8-byte aligned pieces of big heap blocks; sequences grow in
// blocks taken from a storage; the partition groups a sequence into classes.
#include "vf_storage.h"

#include <string.h>

#include "vf_image.h"

namespace {

constexpr int32_t kStorageHeader = static_cast<int32_t>(sizeof(VfMemBlock));
// Rounded up to 8 so that the elements after the header start on an 8-byte boundary of the piece.
constexpr int32_t kSeqBlockHeader = static_cast<int32_t>((sizeof(VfSeqBlock) + 7) & ~size_t(7));
constexpr int32_t kMinSeqHeader = static_cast<int32_t>(sizeof(VfSeq));

int32_t AlignDown8(int64_t v) { return static_cast<int32_t>(v & ~int64_t(7)); }

// Room for elements in one storage block once the block and sequence-block headers
// are taken.
int32_t UsefulRoom(const VfMemStorage* st) {
  // With 64-bit pointers the headers take 16 and 32 bytes, so a default block of 8064 leaves 8016.
  return AlignDown8(int64_t(st->block_size) - kStorageHeader - kSeqBlockHeader);
}

// Free space is the tail of the top block, so its start is measured back from the block's end. The
// storage must have a top block.
uint8_t* FreeStart(const VfMemStorage* st) {
  return reinterpret_cast<uint8_t*>(st->top) + st->block_size - st->free_space;
}

// Takes no block yet: top and free_space are zero, so the first StorageAlloc goes through
// GoToNextBlock.
VfMemStorage* NewStorage(int32_t block_size, VfMemStorage* parent, MMemMgr hMem) {
  VfMemStorage* st = static_cast<VfMemStorage*>(vfAlloc(sizeof(VfMemStorage), hMem));
  if (!st) return nullptr;
  memset(st, 0, sizeof(*st));
  st->signature = VF_STORAGE_MAGIC;
  st->block_size = block_size;
  st->parent = parent;
  return st;
}

// Moves the storage to its next block, taking a new one when its list has none.
bool GoToNextBlock(VfMemStorage* st, MMemMgr hMem) {
  // Without a top the walk starts at bottom. Blocks left behind top by a clear or a restored
  // position are reused before new memory is taken.
  VfMemBlock* next = st->top ? st->top->next : st->bottom;
  if (!next) {
    VfMemStorage* parent = st->parent;
    if (parent) {
      // Borrow the parent's next free block and cut it out of the parent's list,
      // leaving the parent's position unchanged.
      VfMemBlock* lend = parent->top ? parent->top->next : parent->bottom;
      if (lend) {
        if (lend->prev) lend->prev->next = lend->next;
        else parent->bottom = lend->next;
        if (lend->next) lend->next->prev = lend->prev;
        next = lend;
      } else {
        // The size is the parent's, which the child shares, so the block can later join the
        // parent's list.
        next = static_cast<VfMemBlock*>(vfAlloc(static_cast<uint32_t>(parent->block_size), hMem));
      }
    } else {
      next = static_cast<VfMemBlock*>(vfAlloc(static_cast<uint32_t>(st->block_size), hMem));
    }
    if (!next) return false;
    // Only a block new to this list needs linking; one found through top->next already has its
    // links.
    next->prev = st->top;
    next->next = nullptr;
    if (st->top) st->top->next = next;
    else st->bottom = next;
  }
  st->top = next;
  st->free_space = AlignDown8(int64_t(st->block_size) - kStorageHeader);
  return true;
}

void* StorageAlloc(VfMemStorage* st, int32_t size, MMemMgr hMem) {
  // A piece never spans blocks, so a request larger than an empty block can't be met.
  if (size < 0 || size > AlignDown8(int64_t(st->block_size) - kStorageHeader)) return nullptr;
  // When the request does not fit, the rest of the current block is left unused as the storage
  // moves on.
  if (!st->top || st->free_space < size) {
    if (!GoToNextBlock(st, hMem)) return nullptr;
  }
  void* p = FreeStart(st);
  // Rounding the remainder down pads the piece: 12 bytes out of 8048 leave 8036, stored as 8032,
  // so the next piece starts 16 bytes on.
  st->free_space = AlignDown8(st->free_space - size);
  return p;
}

// Gives every block of a child storage back to its parent, after the parent's top.
void ReturnBlocksToParent(VfMemStorage* st) {
  VfMemStorage* parent = st->parent;
  VfMemBlock* first = st->bottom;
  if (!first) return;
  VfMemBlock* last = first;
  while (last->next) last = last->next;
  // The chain goes between the parent's top and its successor, so the parent keeps its position
  // and will use these blocks next.
  VfMemBlock* after = parent->top ? parent->top->next : parent->bottom;
  last->next = after;
  if (after) after->prev = last;
  first->prev = parent->top;
  if (parent->top) parent->top->next = first;
  else parent->bottom = first;
  st->bottom = st->top = nullptr;
  st->free_space = 0;
}

// Blocks form a ring in which first->prev is the last one, so appending needs no walk.
void LinkAsLast(VfSeq* seq, VfSeqBlock* block) {
  if (!seq->first) {
    block->prev = block->next = block;
    block->start_index = 0;
    seq->first = block;
  } else {
    VfSeqBlock* last = seq->first->prev;
    block->prev = last;
    block->next = seq->first;
    last->next = block;
    seq->first->prev = block;
    block->start_index = last->start_index + last->count;
  }
  block->count = 0;
}

// Gives the sequence room for at least one more element once ptr has reached block_max. It tries
// the cheapest source first: a block freed by vfClearSeq, then extending the last block in place,
// then a new piece of storage.
bool GrowSeq(VfSeq* seq, MMemMgr hMem) {
  VfMemStorage* st = seq->storage;
  const int32_t elem = seq->elem_size;
  if (seq->free_blocks) {
    VfSeqBlock* block = seq->free_blocks;
    // The list link and the room must be read before LinkAsLast, which overwrites next and count.
    seq->free_blocks = block->next;
    const int32_t room = block->count;
    LinkAsLast(seq, block);
    seq->ptr = block->data;
    seq->block_max = block->data + room;
    return true;
  }
  // If the free part begins within 7 bytes of block_max, the last block was the latest piece taken
  // and the gap is only alignment padding. The block can then grow without a new header, and ptr
  // stays valid because the memory is contiguous.
  if (seq->block_max && st->top) {
    const uint8_t* free_start = FreeStart(st);
    if (free_start >= seq->block_max && free_start - seq->block_max <= 7 &&
        st->free_space >= elem) {
      int32_t add = st->free_space / elem;
      if (add > seq->delta_elems) add = seq->delta_elems;
      seq->block_max += int64_t(add) * elem;
      st->free_space = AlignDown8(reinterpret_cast<uint8_t*>(st->top) + st->block_size -
                                  seq->block_max);
      return true;
    }
  }
  int32_t want = seq->delta_elems * elem + kSeqBlockHeader;
  if (!st->top || st->free_space < want) {
    // Rather than waste the tail of the top block, a smaller piece is accepted if it holds a third
    // of delta plus the header and 8 bytes. With 8-byte elements, delta 9 and a 32-byte header,
    // 104 bytes are wanted and 64 suffice; 96 free bytes give a block of 8 elements.
    const int32_t third = seq->delta_elems / 3 > 1 ? seq->delta_elems / 3 : 1;
    if (st->top && st->free_space >= third * elem + kSeqBlockHeader + 8) {
      want = (st->free_space - kSeqBlockHeader) / elem * elem + kSeqBlockHeader;
    } else {
      if (!GoToNextBlock(st, hMem)) return false;
      if (st->free_space < want) return false;
    }
  }
  uint8_t* piece = static_cast<uint8_t*>(StorageAlloc(st, want, hMem));
  if (!piece) return false;
  VfSeqBlock* block = reinterpret_cast<VfSeqBlock*>(piece);
  block->data = piece + kSeqBlockHeader;
  LinkAsLast(seq, block);
  seq->ptr = block->data;
  // want is the header plus a whole number of elements, so ptr lands exactly on block_max when the
  // block is full.
  seq->block_max = piece + want;
  return true;
}

// Walks the elements of a sequence in order.
struct SeqCursor {
  explicit SeqCursor(const VfSeq* s) : seq(s), block(s->first), index(0) {}
  // Coming round to the first block marks the end. The cursor is then back at the start, so a
  // further call begins the walk again.
  void* Next() {
    if (!block) return nullptr;
    while (index >= block->count) {
      block = block->next;
      index = 0;
      if (block == seq->first) return nullptr;
    }
    return block->data + int64_t(index++) * seq->elem_size;
  }
  const VfSeq* seq;
  VfSeqBlock* block;
  int32_t index;
};

// Node of a disjoint-set forest; a root has no parent. A null element marks a slot left out of the
// grouping. rank guides merging at first and later holds the complement of the class number in
// roots.
struct PartitionNode {
  PartitionNode* parent;
  const void* element;
  int32_t rank;
};

PartitionNode* FindRoot(PartitionNode* n) {
  while (n->parent) n = n->parent;
  return n;
}

// Points each node on the path straight at root, which must be the root of n's tree, so later
// FindRoot calls are short.
void Compress(PartitionNode* n, PartitionNode* root) {
  while (n->parent) {
    PartitionNode* up = n->parent;
    n->parent = root;
    n = up;
  }
}

void SetBlockSize(VfSeq* seq, int32_t delta) {
  if (!seq || !seq->storage || delta < 0) return;
  if (delta == 0) delta = 1024 / seq->elem_size;
  const int32_t room = UsefulRoom(seq->storage);
  // Keeps a full sequence block within one storage block: 100000 elements of 16 bytes against a
  // room of 8016 become 501. If not even one element fits, the old delta stays.
  if (int64_t(delta) * seq->elem_size > room) {
    const int32_t limited = room / seq->elem_size;
    if (limited == 0) return;
    delta = limited;
  }
  seq->delta_elems = delta;
}

}  // namespace

extern "C" {

VfMemStorage* vfCreateMemStorage(int32_t block_size, MMemMgr hMem) {
  // Sizes below 1 select the default; others are rounded up to a multiple of 8, so 100 becomes
  // 104.
  if (block_size < 1) block_size = VF_STORAGE_BLOCK_DEFAULT;
  else if (block_size > VF_ALLOC_MAX) return nullptr;
  else block_size = (block_size + 7) & ~7;
  return NewStorage(block_size, nullptr, hMem);
}

VfMemStorage* vfCreateChildMemStorage(VfMemStorage* parent, MMemMgr hMem) {
  if (!parent) return nullptr;
  return NewStorage(parent->block_size, parent, hMem);
}

// Keeps the blocks of a root storage for reuse, while a child hands its blocks to the parent.
// Either way, sequences and elements placed here earlier must no longer be used.
void vfClearMemStorage(VfMemStorage* st, MMemMgr) {
  if (!st) return;
  if (st->parent) {
    ReturnBlocksToParent(st);
    return;
  }
  st->top = st->bottom;
  st->free_space = st->bottom ? AlignDown8(int64_t(st->block_size) - kStorageHeader) : 0;
}

void vfReleaseMemStorage(VfMemStorage** pst, MMemMgr hMem) {
  if (!pst || !*pst) return;
  VfMemStorage* st = *pst;
  *pst = nullptr;
  // A child's blocks go to its parent instead of the heap, so a child has to be released while its
  // parent still exists.
  if (st->parent) {
    ReturnBlocksToParent(st);
  } else {
    VfMemBlock* b = st->bottom;
    while (b) {
      VfMemBlock* next = b->next;
      vfFree(&b, hMem);
      b = next;
    }
  }
  vfFree(&st, hMem);
}

// The header itself lives in the storage, so a sequence has no release call and ends with the
// storage. A header_size above sizeof(VfSeq) leaves zeroed space for the caller's own fields.
VfSeq* vfCreateSeq(int32_t flags, int32_t header_size, int32_t elem_size, VfMemStorage* st,
                   MMemMgr hMem) {
  if (!st || header_size < kMinSeqHeader || elem_size < 1) return nullptr;
  const int32_t room = UsefulRoom(st);
  int32_t delta = 1024 / elem_size;
  if (int64_t(delta) * elem_size > room) delta = room / elem_size;
  // The division gives 0 for elements over 1024 bytes or larger than the room of a block, and both
  // are refused.
  if (delta == 0) return nullptr;
  VfSeq* seq = static_cast<VfSeq*>(StorageAlloc(st, header_size, hMem));
  if (!seq) return nullptr;
  memset(seq, 0, static_cast<size_t>(header_size));
  seq->flags = (static_cast<uint32_t>(flags) & 0xFFFF) | VF_SEQ_MAGIC;
  seq->header_size = header_size;
  seq->elem_size = elem_size;
  seq->storage = st;
  seq->delta_elems = delta;
  return seq;
}

// Returns the slot, which does not move when the sequence grows. A null element leaves the slot
// unwritten for the caller to fill. On failure the stored elements and total are unchanged.
void* vfSeqPush(VfSeq* seq, const void* element, MMemMgr hMem) {
  if (!seq) return nullptr;
  // A new or cleared sequence has both pointers null, so its first push also grows it.
  if (seq->ptr >= seq->block_max) {
    if (!GrowSeq(seq, hMem)) return nullptr;
  }
  uint8_t* slot = seq->ptr;
  if (element) memcpy(slot, element, static_cast<size_t>(seq->elem_size));
  seq->ptr += seq->elem_size;
  seq->first->prev->count++;
  seq->total++;
  return slot;
}

void* vfGetSeqElem(const VfSeq* seq, int32_t index, VfSeqBlock** pblock) {
  if (!seq) return nullptr;
  const int32_t total = seq->total;
  // An index may wrap once either way: with 10 elements, -1 means 9 and 10 means 0, while -11 and
  // 20 return null.
  if (index < 0) index += total;
  else if (index >= total && index < 2 * total) index -= total;
  if (index < 0 || index >= total) return nullptr;
  VfSeqBlock* b = seq->first;
  while (index >= b->start_index + b->count) b = b->next;
  if (pblock) *pblock = b;
  return b->data + int64_t(index - b->start_index) * seq->elem_size;
}

// Moves the blocks to the sequence's own free list, not back to the storage. Going from last to
// first leaves the first block at the head, so refilling uses them in their old order. Blocks
// before the last are full, so count times elem_size is their room.
void vfClearSeq(VfSeq* seq) {
  if (!seq || !seq->first) return;
  VfSeqBlock* last = seq->first->prev;
  for (;;) {
    VfSeqBlock* prev = last->prev;
    const bool was_first = last == seq->first;
    // While a block is free its count field holds its room in bytes.
    last->count = last == seq->first->prev
                      ? static_cast<int32_t>(seq->block_max - last->data)
                      : last->count * seq->elem_size;
    last->next = seq->free_blocks;
    seq->free_blocks = last;
    if (was_first) break;
    last = prev;
  }
  seq->total = 0;
  seq->first = nullptr;
  seq->ptr = seq->block_max = nullptr;
}

// Compares each ordered pair, so the cost is quadratic and a match in one direction is enough to
// join two elements. Matches chain: if 1 joins 2 and 2 joins 3, all three share a class. Failure
// returns 0 and leaves *labels alone; an empty sequence also returns 0 but sets an empty label
// sequence.
int32_t vfPartitionSeq(MMemMgr hMem, VfSeq* seq, VfMemStorage* storage, VfSeq** labels,
                       VfCmpFunc is_equal, void* userdata, int32_t is_set) {
  if (!labels || !seq || !is_equal) return 0;
  if (!storage) storage = seq->storage;
  if (!storage) return 0;
  // Nodes live in a child storage, so releasing it gives the scratch blocks back while the labels
  // stay in storage.
  VfMemStorage* temp = vfCreateChildMemStorage(storage, hMem);
  if (!temp) return 0;
  int32_t classes = 0;
  VfSeq* nodes = vfCreateSeq(0, kMinSeqHeader, sizeof(PartitionNode), temp, hMem);
  bool ok = nodes != nullptr;
  {
    SeqCursor cur(seq);
    for (void* e = cur.Next(); ok && e; e = cur.Next()) {
      PartitionNode n = {nullptr, e, 0};
      // With is_set, a negative first 32-bit word marks a free slot, which later gets label -1.
      if (is_set && *static_cast<const int32_t*>(e) < 0) n.element = nullptr;
      ok = vfSeqPush(nodes, &n, hMem) != nullptr;
    }
  }
  VfSeq* result = nullptr;
  if (ok) {
    SeqCursor ci(nodes);
    for (auto* ni = static_cast<PartitionNode*>(ci.Next()); ni;
         ni = static_cast<PartitionNode*>(ci.Next())) {
      if (!ni->element) continue;
      PartitionNode* root = FindRoot(ni);
      SeqCursor cj(nodes);
      for (auto* nj = static_cast<PartitionNode*>(cj.Next()); nj;
           nj = static_cast<PartitionNode*>(cj.Next())) {
        if (nj == ni || !nj->element) continue;
        if (!is_equal(ni->element, nj->element, userdata)) continue;
        PartitionNode* root2 = FindRoot(nj);
        if (root2 != root) {
          // The lower-ranked root goes under the higher one to keep trees shallow; only a tie
          // raises a rank.
          if (root->rank > root2->rank) {
            root2->parent = root;
          } else {
            root->parent = root2;
            if (root->rank == root2->rank) root2->rank++;
            root = root2;
          }
        }
        Compress(nj, root);
        Compress(ni, root);
      }
    }
    result = vfCreateSeq(0, kMinSeqHeader, sizeof(int32_t), storage, hMem);
    SeqCursor cl(nodes);
    for (auto* n = static_cast<PartitionNode*>(cl.Next()); result && n;
         n = static_cast<PartitionNode*>(cl.Next())) {
      int32_t label = -1;
      if (n->element) {
        PartitionNode* root = FindRoot(n);
        // Ranks are non-negative until a root is numbered, so a negative value means already
        // numbered. Class 0 is stored as -1 and class 1 as -2, and classes are numbered by first
        // appearance.
        if (root->rank >= 0) root->rank = ~classes++;
        label = ~root->rank;
      }
      if (!vfSeqPush(result, &label, hMem)) result = nullptr;
    }
  }
  vfReleaseMemStorage(&temp, hMem);
  if (!result) return 0;
  *labels = result;
  return classes;
}

VfMemStorage* TWISTKIT_ecl_vfCreateMemStorage(int32_t block_size, MMemMgr hMem) {
  return vfCreateMemStorage(block_size, hMem);
}
VfMemStorage* TWISTKIT_ecl_vfCreateChildMemStorage(VfMemStorage* parent, MMemMgr hMem) {
  return vfCreateChildMemStorage(parent, hMem);
}
void TWISTKIT_ecl_vfClearMemStorage(VfMemStorage* st, MMemMgr hMem) { vfClearMemStorage(st, hMem); }
void TWISTKIT_ecl_vfReleaseMemStorage(VfMemStorage** st, MMemMgr hMem) {
  vfReleaseMemStorage(st, hMem);
}
VfSeq* TWISTKIT_ecl_vfCreateSeq(int32_t flags, int32_t header_size, int32_t elem_size,
                                VfMemStorage* st, MMemMgr hMem) {
  VfSeq* seq = vfCreateSeq(flags, header_size, elem_size, st, hMem);
  if (seq) SetBlockSize(seq, 0);
  return seq;
}
void* TWISTKIT_ecl_vfSeqPush(VfSeq* seq, const void* element, MMemMgr hMem) {
  return vfSeqPush(seq, element, hMem);
}
void* TWISTKIT_ecl_vfGetSeqElem(const VfSeq* seq, int32_t index, VfSeqBlock** block) {
  return vfGetSeqElem(seq, index, block);
}
void TWISTKIT_ecl_vfClearSeq(VfSeq* seq) { vfClearSeq(seq); }
int32_t TWISTKIT_ecl_vfPartitionSeq(MMemMgr hMem, VfSeq* seq, VfMemStorage* storage,
                                    VfSeq** labels, VfCmpFunc is_equal, void* userdata,
                                    int32_t is_set) {
  return vfPartitionSeq(hMem, seq, storage, labels, is_equal, userdata, is_set);
}

void TWISTKIT_ecl_vfSaveMemStoragePos(const VfMemStorage* st, VfMemStoragePos* pos) {
  if (!st || !pos) return;
  pos->top = st->top;
  pos->free_space = st->free_space;
}

// Rolls the storage back, so pieces taken after the save will be handed out again. A position
// saved before the first block existed has a null top and restarts at bottom.
void TWISTKIT_ecl_vfRestoreMemStoragePos(VfMemStorage* st, const VfMemStoragePos* pos) {
  if (!st || !pos || pos->free_space > st->block_size) return;
  st->top = pos->top;
  st->free_space = pos->free_space;
  if (!st->top) {
    st->top = st->bottom;
    st->free_space = st->bottom ? AlignDown8(int64_t(st->block_size) - kStorageHeader) : 0;
  }
}

void TWISTKIT_ecl_vfSetSeqBlockSize(VfSeq* seq, int32_t delta) { SetBlockSize(seq, delta); }

int32_t TWISTKIT_ecl_vfIsSameRect(const void* pa, const void* pb, void*) {
  const int32_t* a = static_cast<const int32_t*>(pa);
  const int32_t* b = static_cast<const int32_t*>(pb);
  // Tolerances are a fifth of a's size, rounded. For width 48, dx is 50 / 5 = 10 and b's width may
  // run from 40 to 58. Height sets only the vertical tolerance; the two heights are not compared.
  const int32_t dx = (a[2] + 2) / 5, dy = (a[3] + 2) / 5;
  return a[0] - dx <= b[0] && b[0] <= a[0] + dx && a[1] - dy <= b[1] && b[1] <= a[1] + dy &&
         b[2] <= (6 * a[2] + 2) / 5 && a[2] <= (6 * b[2] + 2) / 5;
}

}  // extern "C"
