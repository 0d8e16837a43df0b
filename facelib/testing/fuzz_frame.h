// A frame of any geometry for the face library's fuzz targets: a public descriptor
// read from the fuzz input (format from the target's list, sides mostly small and
// often odd, sometimes zero, negative or beyond the library's bound, pitches around
// the row's bytes, planes sometimes missing) over exact-size heap planes of rows x
// pitch bytes, so that the sanitizer sees a byte read past them.
//
// `readable` is this harness's own verdict, from the layouts as the descriptor's
// codes define them (not from the library): sides 1..16384, every plane present,
// each pitch at least its row's bytes (whole four-byte groups of a packed 4:2:2 row,
// whole chroma pairs of an interleaved one, ceil(w / 2) for separate half-width
// chroma) and pitch x rows below 2^31. A frame that is not readable must be refused
// with its planes unchanged.
#pragma once

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "fuzz_input.h"
#include "vsvl_offscreen.h"

namespace fuzz_frame {

constexpr int32_t kMaxSide = 16384;

// Rows and row bytes of plane p of a public code at w x h (w, h >= 1); false when the
// code has no such plane or no layout here.
inline bool PlaneShape(uint32_t code, int32_t p, int32_t w, int32_t h, int64_t* rows, int64_t* bytes) {
  const int64_t W = w, H = h, hw = (W + 1) / 2, hh = (H + 1) / 2;
  switch (code) {
    case 0x701: if (p > 0) return false; *rows = H; *bytes = W; return true;
    case 0x101: case 0x105: if (p > 0) return false; *rows = H; *bytes = 2 * W; return true;
    case 0x201: case 0x204: case 0x401: if (p > 0) return false; *rows = H; *bytes = 3 * W; return true;
    case 0x501: case 0x502: case 0x503: case 0x504: case 0x506:
      if (p > 0) return false;
      *rows = H;
      *bytes = 4 * hw;
      return true;
    case 0x601: case 0x605: if (p > 2) return false; *rows = p ? hh : H; *bytes = p ? hw : W; return true;
    case 0x603: if (p > 2) return false; *rows = H; *bytes = p ? hw : W; return true;
    case 0x604: if (p > 2) return false; *rows = H; *bytes = W; return true;
    case 0x801: case 0x802: if (p > 1) return false; *rows = p ? hh : H; *bytes = p ? 2 * hw : W; return true;
    case 0x803: if (p > 1) return false; *rows = H; *bytes = p ? 2 * hw : W; return true;
    default: return false;
  }
}

inline int32_t PlaneCount(uint32_t code) {
  int64_t r, b;
  int32_t n = 0;
  while (n < 3 && PlaneShape(code, n, 1, 1, &r, &b)) ++n;
  return n;
}

// One side: mostly 1..max, sometimes 0, negative or beyond the bound.
inline int32_t Side(fuzzing::Input& in, int32_t max) {
  const uint8_t b = in.byte();
  if (b < 240) return 1 + (b | in.byte() << 8) % max;
  static const int32_t kOdd[16] = {0, -1, -64, INT32_MIN, kMaxSide, kMaxSide + 1, 65536, INT32_MAX - 1,
                                   21, 65, 49, 1, 2, 3, 33, 17};
  return kOdd[b - 240];
}

class Frame {
 public:
  // Format from `codes`, sides up to `max` (beyond-bound sides keep small dummy planes).
  Frame(fuzzing::Input& in, const uint32_t* codes, size_t count, int32_t max) {
    const uint32_t code = codes[in.byte() % count];
    const int32_t w = Side(in, max), h = Side(in, max);
    int8_t deltas[3];
    for (int8_t& d : deltas) d = static_cast<int8_t>(in.byte());
    const uint8_t missing = (in.byte() & 0x0f) == 0 ? in.byte() & 7 : 0;
    Build(code, w, h, deltas, missing, in);
  }
  // The same format and sides with pitches of exactly the row's bytes and every plane.
  Frame(const Frame& like, fuzzing::Input& in) {
    const int8_t none[3] = {0, 0, 0};
    Build(like.img.u32PixelFormat, like.img.i32Width, like.img.i32Height, none, 0, in);
  }
  ~Frame() {
    for (uint8_t* p : planes_) free(p);
  }
  Frame& operator=(const Frame&) = delete;

  std::vector<std::vector<uint8_t>> Copy() const {
    std::vector<std::vector<uint8_t>> c;
    for (size_t i = 0; i < planes_.size(); i++) c.emplace_back(planes_[i], planes_[i] + sizes_[i]);
    return c;
  }
  bool Same(const std::vector<std::vector<uint8_t>>& c) const {
    for (size_t i = 0; i < planes_.size(); i++)
      if (sizes_[i] && memcmp(planes_[i], c[i].data(), sizes_[i]) != 0) return false;
    return true;
  }

  VSVL_OFFSCREEN img = {};
  bool readable = true;
  bool known = true;  // the code has a layout here

 private:
  void Build(uint32_t code, int32_t w, int32_t h, const int8_t* deltas, uint8_t missing, fuzzing::Input& in) {
    // A side at the bound comes with a short other side, so that one input stays fast.
    if (w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide && int64_t(w) * h > (1 << 20)) h = (1 << 20) / w;
    img.u32PixelFormat = code;
    img.i32Width = w;
    img.i32Height = h;
    const int32_t n = PlaneCount(code);
    known = n > 0;
    const bool inside = w >= 1 && h >= 1 && w <= kMaxSide && h <= kMaxSide;
    readable = known && inside;
    for (int32_t p = 0; p < (known ? n : 1); ++p) {
      int64_t rows = 1, bytes = 16;
      if (known && inside) PlaneShape(code, p, w, h, &rows, &bytes);
      int64_t pitch = bytes + deltas[p] / 16;
      if (!inside) pitch = w > 0 ? int64_t(w) * 2 : 16;
      if (pitch > INT32_MAX) pitch = INT32_MAX;
      img.pi32Pitch[p] = static_cast<int32_t>(pitch);
      if (pitch < bytes || pitch * rows > INT32_MAX) readable = false;
      if (missing & (1u << p)) {
        readable = false;
        continue;
      }
      // Beyond the bound the descriptor claims more than is there: nothing may be read.
      const size_t size = inside ? size_t(rows) * size_t(pitch > bytes ? pitch : bytes) : 16;
      uint8_t* plane = static_cast<uint8_t*>(malloc(size ? size : 1));
      for (size_t k = 0; k < size; k++) plane[k] = in.size ? in.data[k % in.size] : static_cast<uint8_t>(k * 13);
      img.ppu8Plane[p] = plane;
      planes_.push_back(plane);
      sizes_.push_back(size);
    }
  }

  std::vector<uint8_t*> planes_;
  std::vector<size_t> sizes_;
};

}  // namespace fuzz_frame
