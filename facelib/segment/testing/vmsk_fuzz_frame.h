// A video-mask frame built from fuzz input for the toolkit's fuzz targets: any
// code, sides, pitches a little below or above a row's bytes, and planes left
// out, each plane an exact-size heap block so that any read past it is caught.
#pragma once

#include <stdint.h>
#include <stdlib.h>

#include <vector>

#include "fuzz_input.h"
#include "vmsk_layout.h"
#include "vmsk_types.h"

namespace vmskfuzz {

struct Frame {
  InteriorImg desc{};
  std::vector<uint8_t*> planes;
  bool readable = true;  // the toolkit can read every plane the code has
  Frame(uint32_t code, int32_t W, int32_t H, fuzzing::Input& in) {
    desc.u32PixelFormat = code;
    desc.i32Width = W;
    desc.i32Height = H;
    const int32_t n = vmsk::PlaneCount(code);
    readable = n > 0 && W >= 1 && H >= 1;
    const uint8_t missing = (in.byte() & 7) == 0 ? in.byte() & 7 : 0;
    for (int32_t p = 0; p < n; ++p) {
      const vmsk::PlaneShape s = vmsk::PlaneOf(code, W > 0 ? W : 1, H > 0 ? H : 1, p);
      const int32_t pitch = s.rowBytes + static_cast<int8_t>(in.byte()) / 32;
      desc.pi32Pitch[p] = pitch;
      // A plane without rows or bytes (a 1-pixel frame's chroma) is never read.
      const bool needed = s.rows >= 1 && s.rowBytes >= 1;
      if (needed && pitch < s.rowBytes) readable = false;
      if (missing & (1u << p)) {
        if (needed) readable = false;
        continue;
      }
      int32_t span = pitch > s.rowBytes ? pitch : s.rowBytes;
      if (span < 1) span = 1;
      const size_t bytes = size_t(s.rows > 0 ? s.rows : 1) * size_t(span);
      uint8_t* q = static_cast<uint8_t*>(malloc(bytes));
      for (size_t k = 0; k < bytes; ++k) q[k] = static_cast<uint8_t>(k * 37 + in.byte());
      desc.ppu8Plane[p] = q;
      planes.push_back(q);
    }
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;
  ~Frame() {
    for (uint8_t* p : planes) free(p);
  }
};

}  // namespace vmskfuzz
