// Blocks of one pass taken from a base-module memory manager (private to this
// folder). A block the manager cannot hold comes from the heap; Release hands those
// back (vfFree ignores the manager's own blocks), so no pass relies on its manager
// being sized exactly.
#ifndef FACELIB_FEATURES_DETECT_VMFB_BLOCKS_H
#define FACELIB_FEATURES_DETECT_VMFB_BLOCKS_H

#include <string.h>

#include "vf_image.h"

namespace vmfb {

// Bytes a manager spends on a block of `n` bytes.
inline uint32_t Grain(uint64_t n) {
  constexpr uint64_t g = sizeof(void*);
  return static_cast<uint32_t>((n + g - 1) & ~(g - 1));
}
// Bytes a manager spends on an image (header and pixels) of vfCreateImage.
inline uint32_t ImageBytes(int32_t w, int32_t h, int32_t depth, int32_t channels) {
  return Grain(sizeof(VfImage) + uint64_t(h < 0 ? 0 : h) * uint32_t(vfImageRowStep(w, depth, channels)));
}

class PassBlocks {
 public:
  explicit PassBlocks(VfMemManager* mgr) : mgr_(mgr), hmem_(mgr ? mgr->hMem : nullptr) {}
  ~PassBlocks() { Release(); }
  PassBlocks(const PassBlocks&) = delete;
  PassBlocks& operator=(const PassBlocks&) = delete;

  void* Alloc(uint64_t size) {
    if (n_ == kMax || size > VF_ALLOC_MAX) return nullptr;
    void* p = TWISTKIT_vfAllocMem(static_cast<uint32_t>(size), mgr_);
    if (!p) return nullptr;
    memset(p, 0, size);
    blocks_[n_++] = p;
    return p;
  }
  template <class T>
  T* Array(int64_t count) {
    return count < 0 ? nullptr : static_cast<T*>(Alloc(uint64_t(count) * sizeof(T)));
  }
  VfImage* Image(int32_t w, int32_t h, int32_t depth, int32_t channels) {
    if (n_ == kMax || w < 1 || h < 1) return nullptr;
    VfImage* img = vfCreateImage({w, h}, depth, channels, mgr_);
    if (img) blocks_[n_++] = img;
    return img;
  }
  VfImage* Header(int32_t w, int32_t h, int32_t depth, int32_t channels, void* data) {
    if (n_ == kMax) return nullptr;
    VfImage* img = vfCreateImageHeader({w, h}, depth, channels, data, mgr_);
    if (img) blocks_[n_++] = img;
    return img;
  }
  // Keeps a block made elsewhere on this manager (e.g. a region copy) for Release.
  void Keep(void* p) {
    if (!p) return;
    if (n_ < kMax) blocks_[n_++] = p;
  }
  void Release() {
    for (int32_t i = 0; i < n_; ++i) vfFree(&blocks_[i], hmem_);
    n_ = 0;
  }
  // Frees the heap blocks and makes the whole manager free again; the manager must
  // still exist.
  void Rewind() {
    Release();
    TWISTKIT_vfRewindMemManager(mgr_);
  }

 private:
  static constexpr int32_t kMax = 64;
  VfMemManager* mgr_;
  MMemMgr hmem_;
  void* blocks_[kMax] = {};
  int32_t n_ = 0;
};

inline uint8_t* Row(const VfImage* img, int32_t y) {
  return img->imageData + int64_t(y) * img->widthStep;
}

}  // namespace vmfb

#endif
