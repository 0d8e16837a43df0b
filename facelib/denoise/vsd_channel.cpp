/*
 * Copies samples between an image whose channels share rows and planes that hold one channel each,
 * in either direction chosen by dir. The accessors step row by row through Row, and the scalar
 * loops pass single bytes to Move, so loading and storing share the same address arithmetic. The
 * four-byte pair layouts go through PairRow with a PairLayout table of offsets, while the other
 * layouts compute their offsets in place. Where a NEON kernel exists it runs first unless
 * KernelsPortable() is true, and a scalar loop continues from the index it returns. No state is
 * kept between calls.
 */
#include "vsd_channel.h"

#include <string.h>

#include "rt31_channel_neon.h"
#include "rt31_kernel_mode.h"
#include "vsd_types.h"

namespace {

// The offset is formed in intptr_t, so on a 64-bit target a large row number times the pitch does
// not overflow 32 bits. A negative pitch steps backwards through memory.
uint8_t* Row(uint8_t* p, int32_t pitch, int32_t y) {
  return p + static_cast<intptr_t>(y) * pitch;
}

// Moves one sample in the direction of the access.
inline void Move(uint8_t* image, uint8_t* plane, uint32_t dir) {
  // Nonzero reads the image and writes the plane; zero does the reverse. Any nonzero value counts
  // as a load.
  if (dir) {
    *plane = *image;
  } else {
    *image = *plane;
  }
}

// Pixel pairs of 4 bytes: the byte offsets of Y(2k), Y(2k+1), C1(k), C2(k).
struct PairLayout {
  int32_t y0, y1, c1, c2;
};

// One image row of pairs against one luma row and (when given) chroma rows.
void PairRow(uint8_t* img, uint8_t* y, uint8_t* c1, uint8_t* c2, int32_t pairs,
             const PairLayout& l, uint32_t dir) {
  // Counts finished pairs. It stays 0 in portable mode, so the scalar loop then handles the whole
  // row.
  int32_t k = 0;
  if (!rt31::KernelsPortable())
    k = dir ? rt31_channel_neon::SplitPairs(img, l.y0, l.y1, l.c1, l.c2, y, c1, c2, pairs)
            : rt31_channel_neon::MergePairs(img, l.y0, l.y1, l.c1, l.c2, y, c1, c2, pairs);
  // Picks up at the pair where the kernel stopped. Pair k covers pixels 2k and 2k+1 and image
  // bytes 4k to 4k+3: with the Y0 C1 Y1 C2 offsets, pair 3 puts pixel 7 at byte 14 and its C2
  // sample at byte 15.
  for (; k < pairs; ++k) {
    uint8_t* q = img + 4 * k;
    Move(q + l.y0, y + 2 * k, dir);
    Move(q + l.y1, y + 2 * k + 1, dir);
    // Only c1 is tested, so a caller passes both chroma rows or neither. Without them a store in
    // this loop leaves the chroma bytes of the image as they were.
    if (c1 != nullptr) {
      Move(q + l.c1, c1 + k, dir);
      Move(q + l.c2, c2 + k, dir);
    }
  }
}

// Chroma advances one row per image row, so both chroma planes need the full height. Pairs are
// width / 2, so the last pixel of an odd width is not moved.
void PairPlanes(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch, uint8_t* c1,
                int32_t c1_pitch, uint8_t* c2, int32_t c2_pitch, int32_t width, int32_t height,
                const PairLayout& l, uint32_t dir) {
  for (int32_t r = 0; r < height; ++r)
    PairRow(Row(img, img_pitch, r), Row(y, y_pitch, r), Row(c1, c1_pitch, r), Row(c2, c2_pitch, r),
            width / 2, l, dir);
}

// Null chroma rows limit PairRow to luma; the layout's chroma offsets are still handed to the
// kernel.
void PairLuma(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch, int32_t width,
              int32_t height, const PairLayout& l, uint32_t dir) {
  for (int32_t r = 0; r < height; ++r)
    PairRow(Row(img, img_pitch, r), Row(y, y_pitch, r), nullptr, nullptr, width / 2, l, dir);
}

// Offsets are in PairLayout order: first luma, second luma, C1, C2.
constexpr PairLayout kYC1YC2{0, 2, 1, 3};
constexpr PairLayout kC1YC2Y{1, 3, 0, 2};
constexpr PairLayout kY2C11{0, 1, 2, 3};
// The second pixel comes first in memory: pixel 0 is at byte 2 and pixel 1 at byte 0.
constexpr PairLayout kY1VY0U{2, 0, 3, 1};

}  // namespace

extern "C" {

void vsdAccessLuminChannel_YUYV_Arm(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                                    int32_t width, int32_t height, uint32_t dir) {
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* q = Row(img, img_pitch, r);
    uint8_t* p = Row(y, y_pitch, r);
    // Unlike the pair functions, this counts pixels, so the last pixel of an odd width is moved
    // too.
    int32_t x = 0;
    if (!rt31::KernelsPortable())
      x = dir ? rt31_channel_neon::Unzip(q, p, nullptr, width) : rt31_channel_neon::Zip(q, p, nullptr, width);
    for (; x < width; ++x) Move(q + 2 * x, p + x, dir);
  }
}

void vsdAccessChannel_YC1YC2_Arm(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                                 uint8_t* c1, int32_t c1_pitch, uint8_t* c2, int32_t c2_pitch,
                                 int32_t width, int32_t height, uint32_t dir) {
  PairPlanes(img, img_pitch, y, y_pitch, c1, c1_pitch, c2, c2_pitch, width, height, kYC1YC2, dir);
}

void vsdAccessChannel_YC1YC2_Reduced_Arm(uint8_t* img, int32_t img_pitch, uint8_t* y,
                                         int32_t y_pitch, uint8_t* c1, int32_t c1_pitch,
                                         uint8_t* c2, int32_t c2_pitch, int32_t width,
                                         int32_t height, uint32_t dir) {
  const int32_t pairs = width / 2;
  // A height of 5 gives two passes covering rows 0 to 3.
  for (int32_t j = 0; j < height / 2; ++j) {
    uint8_t* even = Row(img, img_pitch, 2 * j);
    uint8_t* odd = Row(img, img_pitch, 2 * j + 1);
    uint8_t* u = Row(c1, c1_pitch, j);
    uint8_t* v = Row(c2, c2_pitch, j);
    PairRow(even, Row(y, y_pitch, 2 * j), u, v, pairs, kYC1YC2, dir);
    // Luma only, so on a load the chroma of the odd row is ignored rather than averaged with the
    // even row's.
    PairRow(odd, Row(y, y_pitch, 2 * j + 1), nullptr, nullptr, pairs, kYC1YC2, dir);
    // The call above skipped the odd row's chroma, so a store copies it here. Bytes 1 and 3 must
    // agree with the C1 and C2 offsets in kYC1YC2.
    if (!dir) {
      for (int32_t k = 0; k < pairs; ++k) {
        odd[4 * k + 1] = u[k];
        odd[4 * k + 3] = v[k];
      }
    }
  }
}

void vsdAccessChannel_C1YC2Y_Arm(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                                 uint8_t* c1, int32_t c1_pitch, uint8_t* c2, int32_t c2_pitch,
                                 int32_t width, int32_t height, uint32_t dir) {
  PairPlanes(img, img_pitch, y, y_pitch, c1, c1_pitch, c2, c2_pitch, width, height, kC1YC2Y, dir);
}

void vsdAccessChannel_C1C2_Arm(uint8_t* img, int32_t img_pitch, uint8_t* c1, int32_t c1_pitch,
                               uint8_t* c2, int32_t c2_pitch, int32_t count, int32_t rows,
                               uint32_t dir) {
  for (int32_t r = 0; r < rows; ++r) {
    uint8_t* q = Row(img, img_pitch, r);
    uint8_t* u = Row(c1, c1_pitch, r);
    uint8_t* v = Row(c2, c2_pitch, r);
    // Counts chroma samples per row, not image pixels; each one takes two image bytes.
    int32_t k = 0;
    if (!rt31::KernelsPortable())
      k = dir ? rt31_channel_neon::Unzip(q, u, v, count) : rt31_channel_neon::Zip(q, u, v, count);
    for (; k < count; ++k) {
      Move(q + 2 * k, u + k, dir);
      Move(q + 2 * k + 1, v + k, dir);
    }
  }
}

void vsdAccessChannel_YC1C2(uint8_t* img, int32_t img_pitch, uint32_t img_type, uint8_t* y,
                            int32_t y_pitch, uint8_t* c1, int32_t c1_pitch, uint8_t* c2,
                            int32_t c2_pitch, int32_t width, int32_t height, uint32_t block_type,
                            uint32_t dir) {
  // The mask ignores the low four bits of img_type, whereas block_type must match exactly. On a
  // mismatch nothing is moved and the caller gets no signal.
  if ((img_type & 0xfff0u) != VSD_TYPE_U8 || block_type != VSD_TYPE_U8) return;
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* q = Row(img, img_pitch, r);
    uint8_t* py = Row(y, y_pitch, r);
    uint8_t* pu = Row(c1, c1_pitch, r);
    uint8_t* pv = Row(c2, c2_pitch, r);
    for (int32_t x = 0; x < width; ++x) {
      Move(q + 3 * x, py + x, dir);
      Move(q + 3 * x + 1, pu + x, dir);
      Move(q + 3 * x + 2, pv + x, dir);
    }
  }
}

void vsdAccessChannel_YC1YC2(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                             uint8_t* c1, int32_t c1_pitch, uint8_t* c2, int32_t c2_pitch,
                             int32_t width, int32_t height, uint32_t dir) {
  // Forwards to the reduced variant, so chroma here has height / 2 rows, not one per image row as
  // in vsdAccessChannel_YC1YC2_Arm.
  vsdAccessChannel_YC1YC2_Reduced_Arm(img, img_pitch, y, y_pitch, c1, c1_pitch, c2, c2_pitch,
                                      width, height, dir);
}

void vsdAccessChannel_C1YC2Y(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                             uint8_t* c1, int32_t c1_pitch, uint8_t* c2, int32_t c2_pitch,
                             int32_t width, int32_t height, uint32_t dir) {
  vsdAccessChannel_C1YC2Y_Arm(img, img_pitch, y, y_pitch, c1, c1_pitch, c2, c2_pitch, width,
                              height, dir);
}

void vsdAccessChannel_Y8C44(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                            uint8_t* c1, int32_t c1_pitch, uint8_t* c2, int32_t c2_pitch,
                            int32_t width, int32_t height, uint32_t dir) {
  // Rounds down: a width of 20 gives two groups, and the last 4 pixels are left alone.
  const int32_t groups = width / 8;
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* q = Row(img, img_pitch, r);
    uint8_t* py = Row(y, y_pitch, r);
    uint8_t* pu = Row(c1, c1_pitch, r);
    uint8_t* pv = Row(c2, c2_pitch, r);
    for (int32_t g = 0; g < groups; ++g) {
      for (int32_t i = 0; i < 8; ++i) Move(q + 16 * g + i, py + 8 * g + i, dir);
      // Each group carries four samples per chroma channel for eight pixels. C1 sample 5 is in
      // group 1 at index 1, so it sits at byte 16 + 8 + 1 = 25, and C2 sample 5 at byte 29.
      for (int32_t i = 0; i < 4; ++i) {
        Move(q + 16 * g + 8 + i, pu + 4 * g + i, dir);
        Move(q + 16 * g + 12 + i, pv + 4 * g + i, dir);
      }
    }
  }
}

void vsdAccessChannel_C1C2(uint8_t* img, int32_t img_pitch, uint8_t* c1, int32_t c1_pitch,
                           uint8_t* c2, int32_t c2_pitch, int32_t count, int32_t rows,
                           uint32_t dir) {
  vsdAccessChannel_C1C2_Arm(img, img_pitch, c1, c1_pitch, c2, c2_pitch, count, rows, dir);
}

void vsdAccessLuminChannel_Y8C44(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                                 int32_t width, int32_t height, uint32_t dir) {
  const int32_t groups = width / 8;
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* q = Row(img, img_pitch, r);
    uint8_t* py = Row(y, y_pitch, r);
    // Skips bytes 8 to 15 of each group, so a store keeps the chroma.
    for (int32_t g = 0; g < groups; ++g)
      for (int32_t i = 0; i < 8; ++i) Move(q + 16 * g + i, py + 8 * g + i, dir);
  }
}

void vsdAccessLuminChannel_Y1VY0U(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                                  int32_t width, int32_t height, uint32_t dir) {
  PairLuma(img, img_pitch, y, y_pitch, width, height, kY1VY0U, dir);
}

void vsdAccessLuminChannel_Y2C11(uint8_t* img, int32_t img_pitch, uint8_t* y, int32_t y_pitch,
                                 int32_t width, int32_t height, uint32_t dir) {
  PairLuma(img, img_pitch, y, y_pitch, width, height, kY2C11, dir);
}

int32_t vsdAccessChannel(uint8_t* img, int32_t img_pitch, uint8_t* plane, int32_t plane_pitch,
                         int32_t width, int32_t height, uint32_t step, uint32_t offset,
                         uint32_t type, uint32_t dir) {
  const int32_t bytes = vsdTypeBytes(type);
  // Checked before any access, so a rejected type leaves both buffers untouched.
  if (bytes != 1 && bytes != 2) return VSD_ERR_TYPE;
  // Every second byte from offset 0 is the YUYV luma pattern, so its accessor takes over. The
  // pitches pass unchanged because samples and bytes are the same for 8-bit data.
  if (type == VSD_TYPE_U8 && step == 2 && offset == 0) {
    vsdAccessLuminChannel_YUYV_Arm(img, img_pitch, plane, plane_pitch, width, height, dir);
    return VSD_OK;
  }
  for (int32_t r = 0; r < height; ++r) {
    // Pitches arrive in samples and are scaled to bytes here.
    uint8_t* q = Row(img, img_pitch * bytes, r);
    uint8_t* p = Row(plane, plane_pitch * bytes, r);
    for (int32_t x = 0; x < width; ++x) {
      // Step and offset count samples: with 2-byte samples, step 2 and offset 1, x = 3 lands at
      // byte (3 * 2 + 1) * 2 = 14.
      uint8_t* s = q + (static_cast<intptr_t>(x) * step + offset) * bytes;
      if (dir) {
        // memcpy moves one or two bytes without requiring 16-bit alignment of either buffer.
        memcpy(p + x * bytes, s, static_cast<size_t>(bytes));
      } else {
        memcpy(s, p + x * bytes, static_cast<size_t>(bytes));
      }
    }
  }
  return VSD_OK;
}

}  // extern "C"
