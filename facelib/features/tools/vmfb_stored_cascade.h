// Checks of a stored stump cascade shared by the build's embedding step, the trainer
// and the tests: its checksum and its shape (window, classifiers per stage, how many
// have two rectangles, declared size and stored length).
#ifndef FACELIB_FEATURES_TOOLS_VMFB_STORED_CASCADE_H
#define FACELIB_FEATURES_TOOLS_VMFB_STORED_CASCADE_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

namespace vmfbstore {

// FNV-1a of the stored bytes.
inline uint32_t Fnv1a(const uint8_t* p, size_t n) {
  uint32_t h = 2166136261u;
  for (size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 16777619u;
  return h;
}

struct Shape {
  uint32_t declared = 0;
  int32_t width = 0, height = 0;
  std::vector<int32_t> stages;  // classifiers per stage
  int32_t twoRect = 0;
  size_t bytes = 0;  // stored length
};

// Reads the shape; false when the records run past n or a record has neither two
// nor three rectangles.
inline bool ReadShape(const uint8_t* p, size_t n, Shape* out) {
  size_t at = 0;
  auto u32 = [&](uint32_t* v) {
    if (at + 4 > n) return false;
    *v = uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
    at += 4;
    return true;
  };
  Shape s;
  if (!u32(&s.declared) || at + 3 > n) return false;
  const int32_t count = p[at];
  s.width = p[at + 1];
  s.height = p[at + 2];
  at += 3;
  for (int32_t i = 0; i < count; ++i) {
    uint32_t k;
    if (!u32(&k) || at + 8 > n) return false;
    at += 8;
    s.stages.push_back(int32_t(k));
    for (uint32_t c = 0; c < k; ++c) {
      if (at + 24 > n) return false;
      const int32_t rects = p[at + 23];
      if (rects != 2 && rects != 3) return false;
      at += 24 + 5 * size_t(rects);
      if (at > n) return false;
      s.twoRect += rects == 2;
    }
  }
  s.bytes = at;
  *out = s;
  return true;
}

}  // namespace vmfbstore

#endif
