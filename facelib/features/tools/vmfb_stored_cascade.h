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

// Shape of a stored lookup-table cascade (the eye-centre engine's): window,
// classifiers per stage and per feature kind over all stages, declared size and
// stored length; false when a record runs past n or the kind counts of a stage do
// not add up to its classifier count.
struct LutShape {
  uint32_t declared = 0;
  int32_t width = 0, height = 0;
  std::vector<int32_t> stages;
  std::vector<int32_t> kinds = std::vector<int32_t>(11, 0);
  size_t bytes = 0;
};

inline bool ReadLutShape(const uint8_t* p, size_t n, LutShape* out) {
  size_t at = 0;
  auto i32 = [&](int32_t* v) {
    if (at + 4 > n) return false;
    *v = int32_t(uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24);
    at += 4;
    return true;
  };
  LutShape s;
  int32_t declared = 0, count = 0;
  if (!i32(&declared) || !i32(&count) || !i32(&s.width) || !i32(&s.height) || count < 0 || count > 64) return false;
  s.declared = uint32_t(declared);
  for (int32_t i = 0; i < count; ++i) {
    int32_t k = 0, sum = 0, threshold = 0, kind[11];
    if (!i32(&k)) return false;
    for (int32_t j = 0; j < 11; ++j) {
      if (!i32(&kind[j]) || kind[j] < 0 || kind[j] > 4096) return false;
      sum += kind[j];
      s.kinds[size_t(j)] += kind[j];
    }
    if (sum != k || !i32(&threshold)) return false;
    s.stages.push_back(k);
    for (int32_t j = 0; j < 11; ++j) {
      at += size_t(kind[j]) * (j == 4 ? 212 : 208);
      if (at > n) return false;
    }
  }
  s.bytes = at;
  *out = s;
  return true;
}

}  // namespace vmfbstore

#endif
