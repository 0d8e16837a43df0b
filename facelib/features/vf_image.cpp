// Image and matrix headers, the aligned allocator and the base-module memory manager.
#include "vf_image.h"

#include <string.h>

namespace {

// An aligned block carries two pointer-sized words right below the address handed
// out: the raw block address and a tag derived from it. vfFree frees a block only
// when both agree, so blocks of a memory manager (and any other pointer) are never
// passed to MMemFree, whatever their alignment.
constexpr uintptr_t kAllocTag = static_cast<uintptr_t>(0x7646416c6c6f6331ull);
// Must be a power of two, because rounding and the alignment test use kAllocAlign - 1 as a bit
// mask.
constexpr uint32_t kAllocAlign = 32;
constexpr uint32_t kAllocHeader = 2 * sizeof(void*);

// Lies directly below the address handed out, so the layout must stay two pointer-sized words to
// match kAllocHeader.
struct AllocWords {
  uintptr_t tag;
  uintptr_t raw;
};

AllocWords* WordsOf(void* p) {
  return reinterpret_cast<AllocWords*>(static_cast<uint8_t*>(p) - sizeof(AllocWords));
}

// Over-allocates, rounds up to a 32 byte boundary and notes the raw address below it. With 8 byte
// pointers, a raw address ending in 0x10 gives 0x10 + 16 + 1 = 0x21, rounded to 0x40, a gap of 48
// bytes.
void* AlignedAlloc(uint32_t size, MMemMgr hMem, bool clear) {
  if (size > VF_ALLOC_MAX) return nullptr;
  const uint32_t slack = size < 4096 ? kAllocAlign : 2 * kAllocAlign;
  const uint32_t total = size + kAllocHeader + slack;
  uint8_t* raw = static_cast<uint8_t*>(MMemAlloc(hMem, total));
  if (!raw) return nullptr;
  if (clear) memset(raw, 0, total);
  // The extra 1 makes the gap strictly larger than the header and at most header + 32, which is
  // the range IsAlignedBlock accepts. Both places must change together.
  const uintptr_t base = reinterpret_cast<uintptr_t>(raw) + kAllocHeader + 1;
  uint8_t* p = reinterpret_cast<uint8_t*>((base + kAllocAlign - 1) & ~uintptr_t(kAllocAlign - 1));
  AllocWords* w = WordsOf(p);
  w->raw = reinterpret_cast<uintptr_t>(raw);
  w->tag = w->raw ^ kAllocTag;
  return p;
}

bool IsAlignedBlock(void* p) {
  const uintptr_t addr = reinterpret_cast<uintptr_t>(p);
  // Alignment is tested first, so the words below a misaligned pointer are not read.
  if (addr & (kAllocAlign - 1)) return false;
  const AllocWords* w = WordsOf(p);
  if (w->tag != (w->raw ^ kAllocTag)) return false;
  const uintptr_t gap = addr - w->raw;
  return w->raw < addr && gap > kAllocHeader && gap <= kAllocHeader + kAllocAlign;
}

// Takes the address of the caller's pointer. A block that fails the test is neither freed nor
// reset, so a pointer into a memory manager keeps its value. hMem must be the handle the block was
// allocated with.
void AlignedFree(void* pptr, MMemMgr hMem) {
  if (!pptr) return;
  void** slot = static_cast<void**>(pptr);
  void* p = *slot;
  if (!p || !IsAlignedBlock(p)) return;
  AllocWords* w = WordsOf(p);
  void* raw = reinterpret_cast<void*>(w->raw);
  // Clears the tag before the release so that the old address no longer passes for a live block.
  w->tag = 0;
  MMemFree(hMem, raw);
  *slot = nullptr;
}

// Sets only the fields below; callers supply zeroed memory so that the rest of the header is
// defined.
void FillImageHeader(VfImage* img, VfSize size, int32_t depth, int32_t channels,
                     uint8_t* data) {
  img->nSize = VF_IMAGE_TAG;
  img->width = size.width;
  img->height = size.height;
  img->depth = depth;
  img->nChannels = channels;
  img->widthStep = vfImageRowStep(size.width, depth, channels);
  img->imageData = data;
}

bool IsMat(const void* arr) {
  return (*static_cast<const uint32_t*>(arr) & VF_MAT_MAGIC_MASK) == VF_MAT_MAGIC;
}
bool IsImage(const void* arr) {
  return *static_cast<const int32_t*>(arr) == VF_IMAGE_TAG;
}

// Image byte count past the header; 0 when it does not fit 32 bits.
uint32_t ImageBytes(VfSize size, int32_t depth, int32_t channels) {
  if (size.height < 0) return 0;
  const uint64_t bytes = static_cast<uint64_t>(size.height) *
                         static_cast<uint32_t>(vfImageRowStep(size.width, depth, channels));
  // An oversized image yields UINT32_MAX, which the create functions reject against VF_ALLOC_MAX.
  // A negative height counts as 0 bytes.
  return bytes > VF_ALLOC_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
}

}  // namespace

extern "C" {

// Indexed by bits / 4, plus 1 for signed depths: 8 unsigned is entry 2 with code 0, 32 signed is
// entry 9 with code 3, plain 32 is entry 8 with code 4. 255 marks a depth without a matrix type.
const uint8_t ivmfb_vfDepthToType[18] = {255, 255, 0, 1, 255, 2, 255, 255, 4,
                                         3,   255, 255, 255, 255, 255, 255, 5, 6};

// Bytes per pixel, indexed by the depth code plus 8 for each channel after the first. Depth code 7
// has size 0.
const int32_t ivmfb_vfPixSize[32] = {1, 1, 2,  4,  4,  8,  8,  0, 2, 2, 4,  8,  8,  16, 16, 0,
                                     3, 3, 6, 12, 12, 24, 24, 0, 4, 4, 8, 16, 16, 32, 32, 0};

// An unsupported depth keeps 7 in the low three bits whatever the channel count, and the matrix
// functions refuse that value.
int32_t vfElemTypeOf(int32_t depth, int32_t channels) {
  const uint32_t idx = (static_cast<uint32_t>(depth) & 255) / 4 + (depth < 0 ? 1 : 0);
  const int32_t code = idx < 18 ? ivmfb_vfDepthToType[idx] : 255;
  return (code + 8 * (channels - 1)) & VF_MAT_TYPE_MASK;
}

int32_t vfImageRowStep(int32_t width, int32_t depth, int32_t channels) {
  // Drops the sign flag from the depth and rounds the row up to whole 32-bit words: 5 pixels of 8
  // bits are 40 bits, so 2 words or 8 bytes.
  const uint32_t bits = static_cast<uint32_t>(width) * static_cast<uint32_t>(channels) *
                        (static_cast<uint32_t>(depth) & 0x7fffffffu);
  return static_cast<int32_t>(((bits + 31) / 32) * 4);
}

// Contents are undefined here, whereas TWISTKIT_ecl_vfAlloc returns zeroed memory; code that fills
// only part of a header depends on which one it calls.
void* vfAlloc(uint32_t size, MMemMgr hMem) { return AlignedAlloc(size, hMem, false); }
void* TWISTKIT_ecl_vfAlloc(uint32_t size, MMemMgr hMem) { return AlignedAlloc(size, hMem, true); }
void vfFree(void* pptr, MMemMgr hMem) { AlignedFree(pptr, hMem); }
void TWISTKIT_ecl_vfFree(void* pptr, MMemMgr hMem) { AlignedFree(pptr, hMem); }

// Tells matrix from image by the first word of the header; null or an unknown tag gives 0 x 0.
VfSize vfGetSize(const void* arr) {
  VfSize s = {0, 0};
  if (!arr) return s;
  if (IsMat(arr)) {
    const VfMat* m = static_cast<const VfMat*>(arr);
    s.width = m->cols;
    s.height = m->rows;
  } else if (IsImage(arr)) {
    const VfImage* img = static_cast<const VfImage*>(arr);
    s.width = img->width;
    s.height = img->height;
  }
  return s;
}
VfSize TWISTKIT_ecl_vfGetSize(const void* arr) { return vfGetSize(arr); }

// Wraps caller memory without taking ownership. The step check comes after the fields are written,
// so a null return can leave mat partly changed.
VfMat* TWISTKIT_ecl_vfInitMatHeader(VfMat* mat, int32_t rows, int32_t cols, int32_t type,
                                    void* data, int32_t step) {
  type &= VF_MAT_TYPE_MASK;
  if (!mat || (type & 7) == 7 || rows < 1 || cols < 1) return nullptr;
  const int64_t min_step64 = rows == 1 ? 0 : int64_t(cols) * ivmfb_vfPixSize[type];
  if (min_step64 > INT32_MAX) return nullptr;
  const int32_t min_step = static_cast<int32_t>(min_step64);
  mat->type = VF_MAT_MAGIC | static_cast<uint32_t>(type);
  mat->rows = rows;
  mat->cols = cols;
  mat->data = static_cast<uint8_t*>(data);
  mat->refcount = 0;
  // Both values ask for tightly packed rows, which are continuous by definition.
  if (step == 0 || step == 0x7fffffff) {
    mat->step = min_step;
    mat->type |= VF_MAT_CONT_FLAG;
    return mat;
  }
  if (step < min_step) return nullptr;
  mat->step = rows == 1 ? 0 : step;
  // Rows without padding are flagged continuous: 5 pixels of 3 bytes need 15, so a step of 15 sets
  // the flag and 16 does not.
  if (mat->step == min_step) mat->type |= VF_MAT_CONT_FLAG;
  return mat;
}

// A matrix is returned as the pointer passed in and header stays unused, so callers must work with
// the return value. An image is described in header, sharing its pixels. A matrix without data
// gives null.
VfMat* vfGetMat(const void* arr, VfMat* header, int32_t* coi) {
  if (!arr || !header) return nullptr;
  if (coi) *coi = 0;
  if (IsMat(arr)) {
    VfMat* m = const_cast<VfMat*>(static_cast<const VfMat*>(arr));
    return m->data ? m : nullptr;
  }
  if (!IsImage(arr)) return nullptr;
  const VfImage* img = static_cast<const VfImage*>(arr);
  if (!img->imageData || img->nChannels < 1 || img->nChannels > 4) return nullptr;
  const int32_t type = vfElemTypeOf(img->depth, img->nChannels);
  if ((type & 7) == 7 || img->width < 1 || img->height < 1) return nullptr;
  if (img->height > 1 && int64_t(img->widthStep) < int64_t(img->width) * ivmfb_vfPixSize[type])
    return nullptr;
  // A row step of 0 would ask for the minimum; an image's own step is always given.
  const int32_t step = img->height == 1 ? 1 : img->widthStep;
  return TWISTKIT_ecl_vfInitMatHeader(header, img->height, img->width, type, img->imageData, step);
}
VfMat* TWISTKIT_ecl_vfGetMat(const void* arr, VfMat* header, int32_t* coi) {
  return vfGetMat(arr, header, coi);
}

VfMat* TWISTKIT_ecl_vfCreateMatHeader(int32_t rows, int32_t cols, int32_t type, MMemMgr hMem) {
  type &= VF_MAT_TYPE_MASK;
  if (rows < 1 || cols < 1) return nullptr;
  const int64_t row_bytes = int64_t(cols) * ivmfb_vfPixSize[type];
  // Refuses depth code 7, whose pixel size is 0, and leaves room for rounding the step up to 4
  // bytes.
  if (row_bytes < 1 || row_bytes > INT32_MAX - 3) return nullptr;
  // The zeroed block leaves data null, so vfGetMat rejects the matrix until a buffer is attached.
  VfMat* m = static_cast<VfMat*>(TWISTKIT_ecl_vfAlloc(sizeof(VfMat), hMem));
  if (!m) return nullptr;
  m->type = VF_MAT_MAGIC | static_cast<uint32_t>(type);
  m->rows = rows;
  m->cols = cols;
  if (rows == 1) {
    m->step = 0;
    m->type |= VF_MAT_CONT_FLAG;
  } else {
    m->step = static_cast<int32_t>((row_bytes + 3) & ~int64_t(3));
    if (m->step == row_bytes) m->type |= VF_MAT_CONT_FLAG;
  }
  return m;
}

VfImage* vfCreateImageHeader(VfSize size, int32_t depth, int32_t channels, void* data,
                             VfMemManager* mgr) {
  VfImage* img = static_cast<VfImage*>(TWISTKIT_vfAllocMem(sizeof(VfImage), mgr));
  if (!img) return nullptr;
  // Needed because neither vfAlloc nor a rewound manager returns cleared memory.
  memset(img, 0, sizeof(VfImage));
  FillImageHeader(img, size, depth, channels, static_cast<uint8_t*>(data));
  return img;
}

VfImage* vfCreateImage(VfSize size, int32_t depth, int32_t channels, VfMemManager* mgr) {
  const uint32_t bytes = ImageBytes(size, depth, channels);
  if (bytes > VF_ALLOC_MAX) return nullptr;
  // Header and pixels share one block, so releasing the header releases the pixels too.
  uint8_t* block = static_cast<uint8_t*>(TWISTKIT_vfAllocMem(sizeof(VfImage) + bytes, mgr));
  if (!block) return nullptr;
  memset(block, 0, sizeof(VfImage) + bytes);
  VfImage* img = reinterpret_cast<VfImage*>(block);
  FillImageHeader(img, size, depth, channels, block + sizeof(VfImage));
  return img;
}

VfImage* TWISTKIT_ecl_vfCreateImageHeader(VfSize size, int32_t depth, int32_t channels,
                                          void* data, MMemMgr hMem) {
  VfImage* img = static_cast<VfImage*>(TWISTKIT_ecl_vfAlloc(sizeof(VfImage), hMem));
  if (!img) return nullptr;
  FillImageHeader(img, size, depth, channels, static_cast<uint8_t*>(data));
  return img;
}

VfImage* TWISTKIT_ecl_vfCreateImage(VfSize size, int32_t depth, int32_t channels,
                                    MMemMgr hMem) {
  const uint32_t bytes = ImageBytes(size, depth, channels);
  if (bytes > VF_ALLOC_MAX) return nullptr;
  uint8_t* block =
      static_cast<uint8_t*>(TWISTKIT_ecl_vfAlloc(sizeof(VfImage) + bytes, hMem));
  if (!block) return nullptr;
  VfImage* img = reinterpret_cast<VfImage*>(block);
  FillImageHeader(img, size, depth, channels, block + sizeof(VfImage));
  return img;
}

// An image drawn from a memory manager's buffer is left alone, its pointer included; that memory
// goes back with the manager.
void vfReleaseImage(VfImage** image, MMemMgr hMem) {
  if (image) AlignedFree(image, hMem);
}
void vfReleaseImageHeader(VfImage** image, MMemMgr hMem) { vfReleaseImage(image, hMem); }
void TWISTKIT_ecl_vfReleaseImage(VfImage** image, MMemMgr hMem) { vfReleaseImage(image, hMem); }
void TWISTKIT_ecl_vfReleaseImageHeader(VfImage** image, MMemMgr hMem) {
  vfReleaseImage(image, hMem);
}

// Manager blocks are rounded to the pointer size so that records holding pointers
// stay naturally aligned inside the buffer.
VfMemManager* TWISTKIT_vfCreateMemManager(int32_t capacity, MMemMgr hMem) {
  if (capacity < 1 || uint32_t(capacity) > UINT32_MAX - sizeof(VfMemManager)) return nullptr;
  const uint32_t total = static_cast<uint32_t>(capacity) + sizeof(VfMemManager);
  uint8_t* block = static_cast<uint8_t*>(MMemAlloc(hMem, total));
  if (!block) return nullptr;
  memset(block, 0, total);
  VfMemManager* mgr = reinterpret_cast<VfMemManager*>(block);
  mgr->data = block + sizeof(VfMemManager);
  mgr->hMem = hMem;
  mgr->used = 0;
  mgr->capacity = static_cast<uint32_t>(capacity);
  return mgr;
}

// Hands out the next piece of the buffer, rounded up to the pointer size, so 13 bytes use 16 with
// 8 byte pointers. Without a manager, or when the rest is too small, it falls back to vfAlloc;
// such blocks need vfFree, as rewinding or destroying the manager does not release them.
void* TWISTKIT_vfAllocMem(uint32_t size, VfMemManager* mgr) {
  if (!mgr) return vfAlloc(size, nullptr);
  constexpr uint32_t kGrain = sizeof(void*);
  if (size <= VF_ALLOC_MAX) {
    const int32_t rounded = static_cast<int32_t>((size + kGrain - 1) & ~(kGrain - 1));
    if (static_cast<int32_t>(mgr->capacity - mgr->used) >= rounded) {
      void* p = mgr->data + mgr->used;
      mgr->used += static_cast<uint32_t>(rounded);
      return p;
    }
  }
  return vfAlloc(size, mgr->hMem);
}

// Makes the whole buffer available again without clearing it, so pointers handed out earlier will
// share memory with new ones.
void TWISTKIT_vfRewindMemManager(VfMemManager* mgr) {
  if (mgr) mgr->used = 0;
}

void TWISTKIT_vfDestroyMemManager(VfMemManager** mgr) {
  if (!mgr || !*mgr) return;
  // The manager sits at the start of its own raw block, which came straight from MMemAlloc and so
  // is returned with MMemFree instead of vfFree.
  MMemFree((*mgr)->hMem, *mgr);
  *mgr = nullptr;
}

}  // extern "C"
