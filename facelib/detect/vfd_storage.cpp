// Aligned blocks, bump pool, block storages, sequences and the partition.
#include "vfd_storage.h"

#include <string.h>

namespace {

// Upper bound on a single request; it also keeps size plus padding in fpvf_vfAlloc from wrapping
// 32 bits.
constexpr uint32_t kMaxAlloc = 0x40000000u;
constexpr int32_t kStructAlign = 8;
// Bytes a sequence block reserves for its header ahead of the elements.
constexpr int32_t kSeqBlockHeader = (int32_t)((sizeof(VfSeqBlock) + 7) & ~size_t(7));

// Rounds down to a multiple of a, which must be a power of two: AlignLeft(61, 8) is 56.
inline int32_t AlignLeft(int32_t v, int32_t a) { return v & -a; }
// Free space is counted back from the block's end, so the next free byte follows from it. Needs a
// non-null top.
inline uint8_t* FreePtr(const VfMemStorage* s) {
  return (uint8_t*)s->top + s->block_size - s->free_space;
}

int32_t g_fail_countdown = 0;  // test seam: fail the n-th coming allocation
int32_t g_alloc_calls = 0;

}  // namespace

extern "C" {

// With nth = 1 the very next fpvf_vfAlloc fails; later ones proceed normally. Zero or less turns
// the failure off. The call counter restarts as well.
void vfdFailAllocationForTesting(int32_t nth) {
  g_fail_countdown = nth;
  g_alloc_calls = 0;
}

int32_t vfdAllocationCallsForTesting(void) { return g_alloc_calls; }

void* fpvf_vfAlloc(uint32_t size, MMemMgr mem) {
  g_alloc_calls++;
  if (g_fail_countdown > 0 && --g_fail_countdown == 0) return nullptr;
  if (size > kMaxAlloc) return nullptr;
  uint32_t extra = size < 4096 ? 8 + 32 : 8 + 64;
  uint8_t* raw = (uint8_t*)MMemAlloc(mem, size + extra);
  if (!raw) return nullptr;
  // The result lies 9 to 40 bytes past raw, which leaves room below it for the raw pointer that
  // fpvf_vfFree reads back, and at least size bytes above it.
  uint8_t* p = (uint8_t*)(((uintptr_t)raw + 40) & ~(uintptr_t)31);
  ((void**)p)[-1] = raw;
  return p;
}

// Takes the address of the caller's pointer and clears it, so a second call does nothing. A value
// not on a 32-byte boundary can't come from fpvf_vfAlloc and is ignored.
void fpvf_vfFree(void* pp, MMemMgr mem) {
  void** slot = (void**)pp;
  if (!slot || !*slot || ((uintptr_t)*slot & 31)) return;
  void* raw = ((void**)*slot)[-1];
  *slot = nullptr;
  MMemFree(mem, raw);
}

VfMemManager* fpvf_vfCreateMemManager(int32_t capacity, MMemMgr mem) {
  if (capacity < 1) return nullptr;
  if ((uint32_t)capacity > 0x40000000u - sizeof(VfMemManager)) return nullptr;
  // Manager record and pool share one block, so a single free releases both.
  VfMemManager* m = (VfMemManager*)fpvf_vfAlloc((uint32_t)(sizeof(VfMemManager) + capacity), mem);
  if (!m) return nullptr;
  m->start = (uint8_t*)(m + 1);
  m->handle = mem;
  m->used = 0;
  m->capacity = capacity;
  m->overflow = nullptr;
  return m;
}

void* fpvf_vfAllocMem(uint32_t size, VfMemManager* mgr) {
  // Without a manager the piece is a block of its own, and the caller has to release it with
  // fpvf_vfFree.
  if (!mgr) return fpvf_vfAlloc(size, nullptr);
  // Pieces stay 8-byte aligned so that records holding native pointers can
  // live in the pool.
  int32_t n = (int32_t)((size + 7) & ~7u);
  if (mgr->capacity - mgr->used >= n) {
    void* p = mgr->start + mgr->used;
    mgr->used += n;
    return p;
  }
  // Overflow: an aligned block whose first 32 bytes chain it to the manager,
  // so that destroying the manager frees it too.
  if (size > kMaxAlloc - 32) return nullptr;
  uint8_t* b = (uint8_t*)fpvf_vfAlloc(size + 32, mgr->handle);
  if (!b) return nullptr;
  *(void**)b = mgr->overflow;
  // Newest block goes to the front of the chain. The caller gets the address past the 32-byte link
  // area, which keeps the 32-byte alignment.
  mgr->overflow = b;
  return b + 32;
}

void fpvf_vfDestroyMemManager(VfMemManager** mgr) {
  if (!mgr || !*mgr) return;
  VfMemManager* m = *mgr;
  void* b = m->overflow;
  while (b) {
    // The link lives inside the block about to be freed, so it has to be read first.
    void* next = *(void**)b;
    fpvf_vfFree(&b, m->handle);
    b = next;
  }
  *mgr = nullptr;
  fpvf_vfFree(&m, m->handle);
}

// Bytes per row, with the bits rounded up to whole 32-bit words. Width 5, depth 8, 3 channels: 120
// bits become 4 words, 16 bytes. The top bit of depth is masked off and doesn't count towards the
// size.
int32_t fpvf_vfImageStep(int32_t width, uint32_t depth, int32_t channels) {
  return (int32_t)(((depth & 0x7FFFFFFFu) * (uint32_t)width * (uint32_t)channels + 31) / 32 * 4);
}

static void InitImageHeader(VfImage* img, int32_t w, int32_t h, uint32_t depth, int32_t ch,
                            uint8_t* data) {
  img->nSize = VF_IMAGE_TAG;
  img->width = w;
  img->height = h;
  img->depth = depth;
  img->nChannels = ch;
  img->widthStep = fpvf_vfImageStep(w, depth, ch);
  img->imageData = data;
}

// Header and pixels sit in one allocation, pixels directly behind the header, so they live and die
// together. Nothing here clears the pixels.
VfImage* fpvf_vfCreateImage(int32_t width, int32_t height, uint32_t depth, int32_t channels,
                            VfMemManager* mgr) {
  int32_t step = fpvf_vfImageStep(width, depth, channels);
  uint8_t* p = (uint8_t*)fpvf_vfAllocMem((uint32_t)(height * step) + sizeof(VfImage), mgr);
  if (!p) return nullptr;
  VfImage* img = (VfImage*)p;
  InitImageHeader(img, width, height, depth, channels, p + sizeof(VfImage));
  return img;
}

// Only the header is allocated; data is stored as given, so it must outlive the image and its rows
// must be spaced by fpvf_vfImageStep.
VfImage* fpvf_vfCreateImageHeader(int32_t width, int32_t height, uint32_t depth, int32_t channels,
                                  uint8_t* data, VfMemManager* mgr) {
  VfImage* img = (VfImage*)fpvf_vfAllocMem(sizeof(VfImage), mgr);
  if (!img) return nullptr;
  InitImageHeader(img, width, height, depth, channels, data);
  return img;
}

// No block is fetched yet; the first allocation does that. A given block size is rounded up to a
// multiple of 8 (1001 becomes 1008) and includes the block's own header.
VfMemStorage* fpvf_vfCreateMemStorage(int32_t block_size, MMemMgr mem) {
  VfMemStorage* s = (VfMemStorage*)fpvf_vfAlloc(sizeof(VfMemStorage), mem);
  if (!s) return nullptr;
  memset(s, 0, sizeof(*s));
  s->signature = VF_STORAGE_SIGNATURE;
  s->block_size = block_size < 1 ? VF_STORAGE_BLOCK_DEFAULT : (block_size + 7) & ~7;
  return s;
}

// The child copies the parent's block size because blocks move between the two in both directions.
VfMemStorage* fpvf_vfCreateChildMemStorage(VfMemStorage* parent, MMemMgr mem) {
  if (!parent) return nullptr;
  VfMemStorage* s = fpvf_vfCreateMemStorage(parent->block_size, mem);
  if (s) s->parent = parent;
  return s;
}

// Makes the next block current, giving 0 on success, 2 for a null storage and 4 when no block can
// be had. A block already linked behind top is reused before a new one is requested.
int32_t fpvf_vfStorageNextBlock(VfMemStorage* s, MMemMgr mem) {
  if (!s) return 2;
  if (!s->top || !s->top->next) {
    VfMemBlock* b;
    if (!s->parent) {
      b = (VfMemBlock*)fpvf_vfAlloc((uint32_t)s->block_size, mem);
      if (!b) return 4;
    } else {
      VfMemStorage* p = s->parent;
      // The parent is advanced to obtain a block and then put back to where it was, so its own
      // allocations continue undisturbed.
      VfMemBlock* saved_top = p->top;
      int32_t saved_free = p->free_space;
      if (fpvf_vfStorageNextBlock(p, mem) != 0) {
        p->top = saved_top;
        p->free_space = saved_free;
        return 4;
      }
      b = p->top;
      p->top = saved_top;
      p->free_space = saved_free;
      if (!p->top) {
        p->top = p->bottom;
        p->free_space = p->top ? p->block_size - (int32_t)sizeof(VfMemBlock) : 0;
      }
      // The parent owned no block before, so lending this one leaves it empty again. Otherwise the
      // block sits right behind the parent's top and is unlinked there.
      if (b == p->top) {
        p->top = p->bottom = nullptr;
        p->free_space = 0;
      } else {
        p->top->next = b->next;
        if (b->next) b->next->prev = p->top;
      }
    }
    b->next = nullptr;
    b->prev = s->top;
    if (s->top)
      s->top->next = b;
    else
      s->top = s->bottom = b;
  }
  if (s->top->next) s->top = s->top->next;
  s->free_space = s->block_size - (int32_t)sizeof(VfMemBlock);
  return 0;
}

void* fpvf_vfStorageAlloc(VfMemStorage* s, uint32_t size, MMemMgr mem) {
  if (!s) return nullptr;
  if (!s->top || (uint32_t)s->free_space < size) {
    int32_t max_free = AlignLeft(s->block_size - (int32_t)sizeof(VfMemBlock), kStructAlign);
    // Pieces never span blocks. Checking before moving on lets an oversized request fail without
    // changing the storage.
    if (size > (uint32_t)max_free) return nullptr;
    if (fpvf_vfStorageNextBlock(s, mem) != 0 || !s->top) return nullptr;
  }
  uint8_t* p = FreePtr(s);
  // Rounding the remainder down keeps later pieces aligned: 104 free bytes minus 13 leaves 91,
  // stored as 88.
  s->free_space = AlignLeft(s->free_space - (int32_t)size, kStructAlign);
  return p;
}

// Blocks go back to the parent if there is one and are freed otherwise. Everything allocated from
// the storage, sequences included, is invalid afterwards.
int32_t fpvf_vfReleaseMemStorage(VfMemStorage** pp, MMemMgr mem) {
  if (!pp) return 2;
  VfMemStorage* s = *pp;
  *pp = nullptr;
  if (!s) return 0;
  VfMemStorage* parent = s->parent;
  VfMemBlock* dst_top = parent ? parent->top : nullptr;
  for (VfMemBlock* b = s->bottom; b;) {
    VfMemBlock* t = b;
    b = b->next;
    if (parent) {
      // Returned blocks are chained behind the parent's top without moving it, so
      // fpvf_vfStorageNextBlock finds them there later.
      if (dst_top) {
        t->prev = dst_top;
        t->next = dst_top->next;
        if (t->next) t->next->prev = t;
        dst_top = dst_top->next = t;
      } else {
        dst_top = parent->bottom = parent->top = t;
        t->prev = t->next = nullptr;
        parent->free_space = parent->block_size - (int32_t)sizeof(VfMemBlock);
      }
    } else {
      fpvf_vfFree(&t, mem);
    }
  }
  s->top = s->bottom = nullptr;
  s->free_space = 0;
  fpvf_vfFree(&s, mem);
  return 0;
}

// The sequence header lives in the storage and has no release of its own. Only the low 16 bits of
// flags are kept.
VfSeq* fpvf_vfCreateSeq(uint32_t flags, int32_t header_size, int32_t elem_size,
                        VfMemStorage* storage, MMemMgr mem) {
  if (!storage || header_size < 56 || elem_size < 1) return nullptr;
  // The header keeps the caller's size field; the record itself is native.
  uint32_t bytes = (uint32_t)header_size < sizeof(VfSeq) ? sizeof(VfSeq) : (uint32_t)header_size;
  VfSeq* seq = (VfSeq*)fpvf_vfStorageAlloc(storage, bytes, mem);
  if (!seq) return nullptr;
  memset(seq, 0, bytes);
  seq->flags = VF_SEQ_SIGNATURE | (flags & 0xFFFFu);
  seq->header_size = header_size;
  seq->elem_size = elem_size;
  seq->storage = storage;
  // Growth step in elements: as many as fit in 1024 bytes, so elem_size 24 gives 42, or fewer when
  // a storage block can't hold that many.
  int32_t d = 1024 / elem_size;
  int32_t useful =
      AlignLeft(storage->block_size - (int32_t)sizeof(VfMemBlock) - kSeqBlockHeader, kStructAlign);
  seq->delta_elems = d * elem_size <= useful ? d : useful / elem_size;
  return seq;
}

// Makes room for more elements, returning 1 on success and 0 on failure. It tries a recycled
// block, then extending the last block in place, then a new block.
int32_t fpvf_vfSeqAddBlock(VfSeq* seq, MMemMgr mem) {
  VfSeqBlock* block = seq->free_blocks;
  if (block) {
    seq->free_blocks = block->next;
  } else {
    VfMemStorage* st = seq->storage;
    if (!st || !st->top) return 0;
    int32_t es = seq->elem_size;
    int32_t de = seq->delta_elems;
    // The last block ends at the storage's free pointer, give or take alignment padding, so it can
    // grow without a new header. The unsigned difference also rejects a block_max beyond the free
    // pointer.
    if (es <= st->free_space && seq->block_max &&
        (uintptr_t)(FreePtr(st) - seq->block_max) < (uintptr_t)kStructAlign) {
      int32_t n = st->free_space / es;
      seq->block_max += (n < de ? n : de) * es;
      st->free_space =
          AlignLeft((int32_t)((uint8_t*)st->top + st->block_size - seq->block_max), kStructAlign);
      return 1;
    }
    int32_t want = de * es + kSeqBlockHeader;
    if (st->free_space < want) {
      // Settles for the rest of the current block if a third of the growth step fits, 14 elements
      // for a step of 42; otherwise that rest is abandoned for the next block.
      int32_t small = (de / 3 > 1 ? de / 3 : 1) * es + kSeqBlockHeader;
      if (st->free_space >= small + kStructAlign) {
        want = (st->free_space - kSeqBlockHeader) / es * es + kSeqBlockHeader;
      } else {
        VfMemBlock* old_top = st->top;
        int32_t old_free = st->free_space;
        if (fpvf_vfStorageNextBlock(st, mem) != 0) return 0;
        if (want > st->free_space) {
          // The fetched block stays linked behind the old top, ready for a later request.
          st->top = old_top;
          st->free_space = old_free;
          return 0;
        }
      }
    }
    block = (VfSeqBlock*)fpvf_vfStorageAlloc(st, (uint32_t)want, mem);
    if (!block) return 0;
    block->data = (uint8_t*)block + kSeqBlockHeader;
    // Until the block is linked in, count holds its capacity in bytes, as it does for recycled
    // blocks.
    block->count = want - kSeqBlockHeader;
    block->prev = block->next = nullptr;
  }
  if (!seq->first) {
    seq->first = block;
    block->prev = block->next = block;
  } else {
    // The block list is a ring, so first->prev is the last block and appending means inserting
    // before first.
    block->prev = seq->first->prev;
    block->next = seq->first;
    block->prev->next = block;
    block->next->prev = block;
  }
  seq->ptr = block->data;
  // Must precede the reset of count below, which from then on counts elements.
  seq->block_max = block->data + block->count;
  block->start_index = block == block->prev ? 0 : block->prev->start_index + block->prev->count;
  block->count = 0;
  return 1;
}

// A null element reserves a slot without filling it. A new sequence has ptr and block_max both
// null, so its first push fetches a block.
void* fpvf_vfSeqPush(VfSeq* seq, const void* element, MMemMgr mem) {
  if (!seq) return nullptr;
  if (seq->ptr >= seq->block_max && !fpvf_vfSeqAddBlock(seq, mem)) return nullptr;
  uint8_t* p = seq->ptr;
  if (element) memcpy(p, element, (size_t)seq->elem_size);
  seq->first->prev->count++;
  seq->total++;
  seq->ptr = p + seq->elem_size;
  return p;
}

void* fpvf_vfGetSeqElem(const VfSeq* seq, int32_t index, VfSeqBlock** block_out) {
  if (!seq) return nullptr;
  int32_t total = seq->total;
  // An index out of range is wrapped once: with 10 elements, -1 gives 9 and 12 gives 2, while 20
  // still ends up null.
  if (index < 0)
    index += total;
  else if (index >= total)
    index -= total;
  if (index < 0 || index >= total) return nullptr;
  VfSeqBlock* b = seq->first;
  while (index >= b->count) {
    index -= b->count;
    b = b->next;
  }
  if (block_out) *block_out = b;
  return b->data + (size_t)index * (size_t)seq->elem_size;
}

static void FreeLastSeqBlock(VfSeq* seq) {
  VfSeqBlock* b = seq->first;
  if (b == b->prev) {
    // Turns count back into a byte capacity, the form fpvf_vfSeqAddBlock expects from the free
    // list.
    b->count = (int32_t)(seq->block_max - b->data) + b->start_index * seq->elem_size;
    b->data = seq->block_max - b->count;
    seq->first = nullptr;
    seq->ptr = seq->block_max = nullptr;
    seq->total = 0;
  } else {
    b = b->prev;
    b->count = (int32_t)(seq->block_max - seq->ptr);
    // The write position returns to the end of the previous block's elements, with no room left
    // there, so the next push asks for a block.
    seq->block_max = seq->ptr = b->prev->data + (size_t)b->prev->count * seq->elem_size;
    b->prev->next = b->next;
    b->next->prev = b->prev;
  }
  b->next = seq->free_blocks;
  seq->free_blocks = b;
}

// Empties from the last block backwards. The blocks stay on the sequence's free list for later
// pushes and aren't returned to the storage.
void fpvf_vfClearSeq(VfSeq* seq) {
  if (!seq) return;
  int32_t remaining = seq->total;
  while (remaining > 0) {
    VfSeqBlock* last = seq->first->prev;
    int32_t n = last->count < remaining ? last->count : remaining;
    last->count -= n;
    seq->total -= n;
    remaining -= n;
    seq->ptr -= (size_t)n * seq->elem_size;
    if (last->count == 0) FreeLastSeqBlock(seq);
  }
}

// Gives the unused tail of the sequence's last block back to its storage when
// that block ends at the storage's free pointer.
static void SeqWriterClose(VfSeq* seq) {
  VfMemStorage* st = seq->storage;
  if (!st || !st->top || !seq->block_max) return;
  if ((uintptr_t)(FreePtr(st) - seq->block_max) < (uintptr_t)kStructAlign) {
    st->free_space = AlignLeft((int32_t)((uint8_t*)st->top + st->block_size - seq->ptr), kStructAlign);
    seq->block_max = seq->ptr;
  }
}

static VfPartitionNode* FindRoot(VfPartitionNode* n) {
  while (n->parent) n = n->parent;
  return n;
}

// Groups elements linked by the predicate, directly or through others, and returns the number of
// classes. labels receives one int32 per element, in order, allocated in storage. An empty
// sequence gives 0 with an empty label sequence; failed allocation gives 0 with null.
int32_t fpvf_vfPartitionSeq(MMemMgr mem, VfSeq* seq, VfMemStorage* storage, VfSeq** labels,
                            VfPartitionPredicate predicate, void* user, int32_t is_set) {
  if (!seq || !labels || !predicate) return 0;
  if (!storage) storage = seq->storage;
  if (!storage) return 0;
  // Nodes go into a child storage, so their blocks return to storage at the end while the labels
  // remain.
  VfMemStorage* temp = fpvf_vfCreateChildMemStorage(storage, mem);
  if (!temp) {
    *labels = nullptr;
    return 0;
  }
  VfSeq* nodes = fpvf_vfCreateSeq(0, 56, sizeof(VfPartitionNode), temp, mem);
  int32_t n = seq->total;
  bool ok = nodes != nullptr;
  // Pass 1: one node per element, read in order block by block.
  if (ok && n > 0) {
    VfSeqBlock* b = seq->first;
    int32_t in_block = 0;
    for (int32_t i = 0; i < n; i++) {
      while (in_block >= b->count) {
        b = b->next;
        in_block = 0;
      }
      const uint8_t* e = b->data + (size_t)in_block * seq->elem_size;
      in_block++;
      VfPartitionNode node = {nullptr, e, 0};
      // In set mode a negative first int32 marks an element to leave out; it is never compared and
      // gets label -1.
      if (is_set && *(const int32_t*)e < 0) node.element = nullptr;
      if (!fpvf_vfSeqPush(nodes, &node, mem)) {
        ok = false;
        break;
      }
    }
  }
  VfSeq* result = nullptr;
  int32_t classes = 0;
  if (ok) {
    SeqWriterClose(nodes);
    // Pass 2: union by rank with path compression over every ordered pair.
    for (int32_t i = 0; i < n; i++) {
      VfPartitionNode* ni = (VfPartitionNode*)fpvf_vfGetSeqElem(nodes, i, nullptr);
      if (!ni->element) continue;
      // Kept equal to the root of ni through every merge below.
      VfPartitionNode* root = FindRoot(ni);
      for (int32_t j = 0; j < n; j++) {
        VfPartitionNode* nj = (VfPartitionNode*)fpvf_vfGetSeqElem(nodes, j, nullptr);
        if (nj == ni || !nj->element) continue;
        // Both (i, j) and (j, i) are tested, so a match in one direction is enough to join two
        // elements.
        if (!predicate(ni->element, nj->element, user)) continue;
        VfPartitionNode* root2 = FindRoot(nj);
        if (root2 != root) {
          if (root->rank > root2->rank) {
            root2->parent = root;
          } else {
            root->parent = root2;
            if (root->rank == root2->rank) root2->rank++;
            root = root2;
          }
        }
        // Points every node on the path straight at the root; the old parent is read before it is
        // overwritten.
        for (VfPartitionNode* p = nj; p->parent;) {
          VfPartitionNode* next = p->parent;
          if (p != root) p->parent = root;
          p = next;
        }
        for (VfPartitionNode* p = ni; p->parent;) {
          VfPartitionNode* next = p->parent;
          if (p != root) p->parent = root;
          p = next;
        }
      }
    }
    result = fpvf_vfCreateSeq(0, 56, sizeof(int32_t), storage, mem);
    ok = result != nullptr;
    for (int32_t i = 0; ok && i < n; i++) {
      VfPartitionNode* ni = (VfPartitionNode*)fpvf_vfGetSeqElem(nodes, i, nullptr);
      int32_t label = -1;
      if (ni->element) {
        VfPartitionNode* root = FindRoot(ni);
        // A root's rank is reused to hold the complement of its class number: class 0 is stored as
        // -1, class 1 as -2. A negative rank thus means already numbered, and classes are numbered
        // by first appearance.
        if (root->rank >= 0) root->rank = ~classes++;
        label = ~root->rank;
      }
      if (!fpvf_vfSeqPush(result, &label, mem)) ok = false;
    }
    if (ok) SeqWriterClose(result);
  }
  fpvf_vfReleaseMemStorage(&temp, mem);
  if (!ok) {
    *labels = nullptr;
    return 0;
  }
  *labels = result;
  return classes;
}

}  // extern "C"
