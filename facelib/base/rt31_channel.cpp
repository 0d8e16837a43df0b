// Channel access per pixel layout: per-pixel definitions and the word-shuffling
// forms of the packed 4:2:2 layouts the camera delivers.
#include "rt31_channel.h"

#include <cstring>

#include "rt31_channel_neon.h"
#include "rt31_format.h"
#include "rt31_kernel_mode.h"
#include "rt31_types.h"

namespace {

// Copying through memcpy permits addresses that are not 4-byte aligned. The shifts in the callers
// take byte 0 of memory as the low byte of the word, which holds on little-endian targets.
inline uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline void Store32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Limits to 0..255 before narrowing; without it 260 would wrap to 4.
inline uint8_t Clamp8(int32_t v) {
  return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Byte positions inside one 2-pixel group of a 4:2:2 layout.
struct PairLayout {
  // y0 and y1 are the luma bytes of the left and right pixel, c1 and c2 the chroma bytes that both
  // pixels share.
  int y0, c1, y1, c2;
};
constexpr PairLayout kYC1YC2 = {0, 1, 2, 3};
constexpr PairLayout kC1YC2Y = {1, 0, 3, 2};
// The right pixel's luma comes first in memory: the bytes are y1, c2, y0, c1.
constexpr PairLayout kY1VY0U = {2, 3, 0, 1};

// Per-pair transfer of pairs [first, last) of one row.
void AccessPairs(const PairLayout& l, uint8_t* img, uint8_t* y, uint8_t* c1, uint8_t* c2,
                 int32_t first, int32_t last, bool read) {
  // Pair p covers pixels 2p and 2p + 1 and takes 4 image bytes, so the chroma planes have one
  // sample for each two luma samples. The first bound lets callers finish a row that a faster loop
  // has begun.
  for (int32_t p = first; p < last; ++p) {
    uint8_t* g = img + 4 * p;
    if (read) {
      y[2 * p] = g[l.y0];
      y[2 * p + 1] = g[l.y1];
      c1[p] = g[l.c1];
      c2[p] = g[l.c2];
    } else {
      g[l.y0] = y[2 * p];
      g[l.y1] = y[2 * p + 1];
      g[l.c1] = c1[p];
      g[l.c2] = c2[p];
    }
  }
}

// Eight pixels per step from four 32-bit words, then the remaining pairs.
// lumaLow: luma in the even bytes of each word (YC1YC2), else the odd bytes.
void AccessPacked422Words(bool lumaLow, uint8_t* image, int32_t imagePitch, uint8_t* y,
                          int32_t yPitch, uint8_t* c1, int32_t c1Pitch, uint8_t* c2,
                          int32_t c2Pitch, int32_t width, int32_t height, int32_t direction) {
  // Halving drops an odd last column: width 13 gives 6 pairs, so pixel 12 is not transferred. One
  // group is 4 pairs, that is 16 image bytes and 8 pixels.
  const int32_t pairs = width / 2;
  const int32_t groups = pairs / 4;
  const bool read = direction != 0;
  const int ys = lumaLow ? 0 : 8;  // shift of the first luma byte in a word
  const int cs = lumaLow ? 8 : 0;  // shift of the first chroma byte
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* img = image + r * imagePitch;
    uint8_t* yr = y + r * yPitch;
    uint8_t* ur = c1 + r * c1Pitch;
    uint8_t* vr = c2 + r * c2Pitch;
    int32_t g = 0;
    if (!rt31::KernelsPortable()) {
      // The kernel's result is used as a count of finished pairs. Dividing by 4 restarts the word
      // loop at a whole group, so pairs past that boundary are simply transferred again with the
      // same values.
      const PairLayout& l = lumaLow ? kYC1YC2 : kC1YC2Y;
      g = (read ? rt31_channel_neon::SplitPairs(img, l.y0, l.y1, l.c1, l.c2, yr, ur, vr, pairs)
                : rt31_channel_neon::MergePairs(img, l.y0, l.y1, l.c1, l.c2, yr, ur, vr, pairs)) / 4;
    }
    for (; g < groups; ++g) {
      uint8_t* src = img + 16 * g;
      if (read) {
        uint32_t lum[2] = {0, 0}, cc[4];
        for (int k = 0; k < 4; ++k) {
          // Example with luma low: bytes 10 80 20 90 (hex) load as 0x90208010. The luma shifts
          // give 0x2010 and the chroma shifts 0x9080, so the first sample of each kind ends up in
          // the low byte.
          const uint32_t w = Load32(src + 4 * k);
          const uint32_t l = ((w >> ys) & 0xFFu) | (((w >> (ys + 16)) & 0xFFu) << 8);
          // Two words fill one luma word: even k goes to the low half, odd k to the high half.
          lum[k / 2] |= l << (16 * (k & 1));
          cc[k] = ((w >> cs) & 0xFFu) | (((w >> (cs + 16)) & 0xFFu) << 8);
        }
        Store32(yr + 8 * g, lum[0]);
        Store32(yr + 8 * g + 4, lum[1]);
        // The low bytes of the four chroma values are the c1 samples and the high bytes the c2
        // samples, in pair order.
        Store32(ur + 4 * g, (cc[0] & 0xFFu) | ((cc[1] & 0xFFu) << 8) | ((cc[2] & 0xFFu) << 16) |
                                ((cc[3] & 0xFFu) << 24));
        Store32(vr + 4 * g, (cc[0] >> 8) | ((cc[1] >> 8) << 8) | ((cc[2] >> 8) << 16) |
                                ((cc[3] >> 8) << 24));
      } else {
        const uint32_t l0 = Load32(yr + 8 * g), l1 = Load32(yr + 8 * g + 4);
        const uint32_t u = Load32(ur + 4 * g), v = Load32(vr + 4 * g);
        for (int k = 0; k < 4; ++k) {
          // Each luma word serves two pairs, so k 0 and 1 take the halves of l0, and k 2 and 3
          // those of l1. Each chroma word serves all four.
          const uint32_t l = (k < 2 ? l0 : l1) >> (16 * (k & 1));
          const uint32_t ya = l & 0xFFu, yb = (l >> 8) & 0xFFu;
          const uint32_t ua = (u >> (8 * k)) & 0xFFu, va = (v >> (8 * k)) & 0xFFu;
          // Reverses the read: both luma bytes and both chroma bytes return to positions 16 bits
          // apart, and the full word is overwritten.
          Store32(src + 4 * k, (ya << ys) | (yb << (ys + 16)) | (ua << cs) | (va << (cs + 16)));
        }
      }
    }
    // Handles the 0 to 3 pairs left after the last whole group, using the layout that matches
    // lumaLow.
    AccessPairs(lumaLow ? kYC1YC2 : kC1YC2Y, img, yr, ur, vr, groups * 4, pairs, read);
  }
}

// Luminance of 8-bit R, G, B with BT.601 weights in Q15.
inline int32_t Luma(int32_t r, int32_t g, int32_t b) {
  // The weights add up to 32769, one more than 1.0 in Q15, but white still fits a byte: (255 *
  // 32769 + 16384) >> 15 is 255. Adding 16384 rounds to nearest.
  return (9798 * r + 19235 * g + 3736 * b + 16384) >> 15;
}

// Reading stores the luma. Writing cannot replace a luma byte, since there is none, so it adds the
// luma change to all three colours: a grey of 100 written with 120 becomes 120 in each. Green is
// at index 1 in both byte orders; ri and bi select the other two.
void AccessLuminRGB(uint8_t* image, int32_t imagePitch, uint8_t* block, int32_t blockPitch,
                    int32_t width, int32_t height, int32_t direction, int ri, int bi) {
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* img = image + r * imagePitch;
    uint8_t* blk = block + r * blockPitch;
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* p = img + 3 * x;
      const int32_t y = Luma(p[ri], p[1], p[bi]);
      if (direction != 0) {
        blk[x] = static_cast<uint8_t>(y);
        continue;
      }
      const int32_t d = blk[x] - y;
      // An unchanged luma leaves the pixel as it is, so writing back an unmodified block does not
      // alter the image.
      if (d == 0) continue;
      // A colour near the limit is clamped, for instance 250 + 20 to 255, in which case the
      // resulting luma differs from the one requested.
      for (int c = 0; c < 3; ++c) p[c] = Clamp8(p[c] + d);
    }
  }
}

}  // namespace

extern "C" {

// Transfers one channel of an interleaved image, reading into the block when direction is nonzero
// and writing to the image otherwise. The step is the distance between samples of neighbouring
// pixels and channelOffset selects the first sample. A sample size other than 1 or 2 bytes returns
// an error before anything is touched.
int32_t RT31AccessChannel(void* image, int32_t imagePitch, void* block, int32_t blockPitch,
                          int32_t width, int32_t height, int32_t step, int32_t channelOffset,
                          uint32_t blockFormat, int32_t direction) {
  const uint32_t bps = rt31::BytesPerSample(blockFormat);
  if (bps == 1) {
    // Step 2 from offset 0 is luma in the even bytes, which has its own faster routine. A block
    // that does not start on a 4-byte boundary takes the general loop, with the same result.
    if (step == 2 && channelOffset == 0 && (reinterpret_cast<uintptr_t>(block) & 3u) == 0) {
      RT31AccessLuminChannel_YUYV_Arm(static_cast<uint8_t*>(image), imagePitch,
                                      static_cast<uint8_t*>(block), blockPitch, width, height,
                                      direction);
      return RT31_OK;
    }
    for (int32_t r = 0; r < height; ++r) {
      uint8_t* img = static_cast<uint8_t*>(image) + r * imagePitch + channelOffset;
      uint8_t* blk = static_cast<uint8_t*>(block) + r * blockPitch;
      for (int32_t x = 0; x < width; ++x) {
        if (direction != 0) {
          blk[x] = img[step * x];
        } else {
          img[step * x] = blk[x];
        }
      }
    }
    return RT31_OK;
  }
  if (bps == 2) {
    for (int32_t r = 0; r < height; ++r) {
      // The pointers are typed before the row offset is added, so pitches and channelOffset count
      // 16-bit samples here, not bytes.
      uint16_t* img = static_cast<uint16_t*>(image) + r * imagePitch + channelOffset;
      uint16_t* blk = static_cast<uint16_t*>(block) + r * blockPitch;
      for (int32_t x = 0; x < width; ++x) {
        if (direction != 0) {
          blk[x] = img[step * x];
        } else {
          img[step * x] = blk[x];
        }
      }
    }
    return RT31_OK;
  }
  return RT31_ERR_SAMPLE_TYPE;
}

// Splits or joins three interleaved channels at full resolution. Image and block formats are
// matched as a pair, and a combination that is not listed copies nothing; since the function
// returns void, callers have to pass a listed one.
void RT31AccessChannel_YC1C2(void* image, int32_t imagePitch, uint32_t imageSampleFormat,
                             void* y, int32_t yPitch, void* c1, int32_t c1Pitch, void* c2,
                             int32_t c2Pitch, uint32_t blockSampleFormat, int32_t width,
                             int32_t height, int32_t direction) {
  const bool read = direction != 0;
  // Putting the planes in an array lets the channel index c serve both as plane number and as
  // offset within a pixel.
  void* planes[3] = {y, c1, c2};
  const int32_t pitches[3] = {yPitch, c1Pitch, c2Pitch};
  if (imageSampleFormat == 0x10 && blockSampleFormat == 0x10) {
    for (int32_t r = 0; r < height; ++r) {
      uint8_t* img = static_cast<uint8_t*>(image) + r * imagePitch;
      for (int c = 0; c < 3; ++c) {
        uint8_t* blk = static_cast<uint8_t*>(planes[c]) + r * pitches[c];
        for (int32_t x = 0; x < width; ++x) {
          if (read) {
            blk[x] = img[3 * x + c];
          } else {
            img[3 * x + c] = blk[x];
          }
        }
      }
    }
  } else if (imageSampleFormat == 0x2020 && blockSampleFormat == 0x20) {
    for (int32_t r = 0; r < height; ++r) {
      uint16_t* img = static_cast<uint16_t*>(image) + r * imagePitch;
      for (int c = 0; c < 3; ++c) {
        uint16_t* blk = static_cast<uint16_t*>(planes[c]) + r * pitches[c];
        for (int32_t x = 0; x < width; ++x) {
          if (read) {
            // The block keeps two more low bits than the image. A value of 1000 reads as 4000 and
            // returns as (4000 + 2) >> 2 = 1000; the 2 matters when the block was changed, so that
            // 4003 rounds to 1001.
            blk[x] = static_cast<uint16_t>(img[3 * x + c] * 4);
          } else {
            img[3 * x + c] = static_cast<uint16_t>((blk[x] + 2) >> 2);
          }
        }
      }
    }
  } else if (imageSampleFormat == 0x2020 && blockSampleFormat == 0x10) {
    for (int32_t r = 0; r < height; ++r) {
      uint16_t* img = static_cast<uint16_t*>(image) + r * imagePitch;
      for (int c = 0; c < 3; ++c) {
        uint8_t* blk = static_cast<uint8_t*>(planes[c]) + r * pitches[c];
        for (int32_t x = 0; x < width; ++x) {
          if (read) {
            // Six bits are dropped with rounding: 100 becomes (100 + 32) >> 6 = 2. Writing shifts
            // back to 128, so a read followed by a write does not restore the low bits.
            blk[x] = static_cast<uint8_t>((img[3 * x + c] + 32) >> 6);
          } else {
            img[3 * x + c] = static_cast<uint16_t>(blk[x] << 6);
          }
        }
      }
    }
  }
}

void RT31AccessChannel_YC1YC2(uint8_t* image, int32_t imagePitch, uint8_t* y, int32_t yPitch,
                              uint8_t* c1, int32_t c1Pitch, uint8_t* c2, int32_t c2Pitch,
                              int32_t width, int32_t height, int32_t direction) {
  RT31AccessChannel_YC1YC2_Arm(image, imagePitch, y, yPitch, c1, c1Pitch, c2, c2Pitch, width,
                               height, direction);
}

void RT31AccessChannel_YC1YC2_Arm(uint8_t* image, int32_t imagePitch, uint8_t* y, int32_t yPitch,
                                  uint8_t* c1, int32_t c1Pitch, uint8_t* c2, int32_t c2Pitch,
                                  int32_t width, int32_t height, int32_t direction) {
  // True selects luma in the even bytes; the chroma pair then lies in the odd ones.
  AccessPacked422Words(true, image, imagePitch, y, yPitch, c1, c1Pitch, c2, c2Pitch, width,
                       height, direction);
}

void RT31AccessChannel_C1YC2Y(uint8_t* image, int32_t imagePitch, uint8_t* y, int32_t yPitch,
                              uint8_t* c1, int32_t c1Pitch, uint8_t* c2, int32_t c2Pitch,
                              int32_t width, int32_t height, int32_t direction) {
  RT31AccessChannel_C1YC2Y_Arm(image, imagePitch, y, yPitch, c1, c1Pitch, c2, c2Pitch, width,
                               height, direction);
}

void RT31AccessChannel_C1YC2Y_Arm(uint8_t* image, int32_t imagePitch, uint8_t* y, int32_t yPitch,
                                  uint8_t* c1, int32_t c1Pitch, uint8_t* c2, int32_t c2Pitch,
                                  int32_t width, int32_t height, int32_t direction) {
  // The same word loop with luma in the odd bytes and chroma in the even ones.
  AccessPacked422Words(false, image, imagePitch, y, yPitch, c1, c1Pitch, c2, c2Pitch, width,
                       height, direction);
}

// The swapped pixel order has no word form here, so each row goes through the per-pair transfer.
// An odd last column is left out.
void RT31AccessChannel_Y1VY0U(uint8_t* image, int32_t imagePitch, uint8_t* y, int32_t yPitch,
                              uint8_t* c1, int32_t c1Pitch, uint8_t* c2, int32_t c2Pitch,
                              int32_t width, int32_t height, int32_t direction) {
  for (int32_t r = 0; r < height; ++r) {
    AccessPairs(kY1VY0U, image + r * imagePitch, y + r * yPitch, c1 + r * c1Pitch,
                c2 + r * c2Pitch, 0, width / 2, direction != 0);
  }
}

// Each 16-byte group holds 8 luma bytes followed by 4 bytes of each chroma plane, so whole words
// can be copied without shuffling. Only complete groups are transferred: a width of 20 covers 16
// pixels, and the last 4 stay untouched in the destination.
void RT31AccessChannel_Y8C44(uint8_t* image, int32_t imagePitch, uint8_t* y, int32_t yPitch,
                             uint8_t* c1, int32_t c1Pitch, uint8_t* c2, int32_t c2Pitch,
                             int32_t width, int32_t height, int32_t direction) {
  const int32_t groups = width / 8;
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* img = image + r * imagePitch;
    for (int32_t g = 0; g < groups; ++g) {
      uint8_t* grp = img + 16 * g;
      uint8_t* yy = y + r * yPitch + 8 * g;
      uint8_t* uu = c1 + r * c1Pitch + 4 * g;
      uint8_t* vv = c2 + r * c2Pitch + 4 * g;
      if (direction != 0) {
        Store32(yy, Load32(grp));
        Store32(yy + 4, Load32(grp + 4));
        Store32(uu, Load32(grp + 8));
        Store32(vv, Load32(grp + 12));
      } else {
        Store32(grp, Load32(yy));
        Store32(grp + 4, Load32(yy + 4));
        Store32(grp + 8, Load32(uu));
        Store32(grp + 12, Load32(vv));
      }
    }
  }
}

void RT31AccessChannel_C1C2(uint8_t* image, int32_t imagePitch, uint8_t* c1, int32_t c1Pitch,
                            uint8_t* c2, int32_t c2Pitch, int32_t pairs, int32_t height,
                            int32_t direction) {
  RT31AccessChannel_C1C2_Arm(image, imagePitch, c1, c1Pitch, c2, c2Pitch, pairs, height,
                             direction);
}

// Splits or joins a plane of alternating c1 and c2 bytes. The size is given in chroma pairs, not
// pixels, and one word step handles 4 pairs from 8 image bytes.
void RT31AccessChannel_C1C2_Arm(uint8_t* image, int32_t imagePitch, uint8_t* c1, int32_t c1Pitch,
                                uint8_t* c2, int32_t c2Pitch, int32_t pairs, int32_t height,
                                int32_t direction) {
  const int32_t groups = pairs / 4;
  const bool tuned = !rt31::KernelsPortable();
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* img = image + r * imagePitch;
    uint8_t* u = c1 + r * c1Pitch;
    uint8_t* v = c2 + r * c2Pitch;
    int32_t g = 0;
    if (tuned)
      g = (direction != 0 ? rt31_channel_neon::Unzip(img, u, v, pairs) : rt31_channel_neon::Zip(img, u, v, pairs)) / 4;
    for (; g < groups; ++g) {
      uint8_t* s = img + 8 * g;
      if (direction != 0) {
        const uint32_t a = Load32(s), b = Load32(s + 4);
        // Collects bytes 0 and 2 of each word. Byte 2 of a moves down to byte 1, and bytes 0 and 2
        // of b move up to bytes 2 and 3, which keeps the samples in order.
        Store32(u + 4 * g, (a & 0xFFu) | ((a >> 8) & 0xFF00u) | ((b & 0xFFu) << 16) |
                               ((b << 8) & 0xFF000000u));
        // The odd bytes are collected in the same way; the last one is already in the top byte of
        // b and needs only the mask.
        Store32(v + 4 * g, ((a >> 8) & 0xFFu) | ((a >> 16) & 0xFF00u) | ((b << 8) & 0xFF0000u) |
                               (b & 0xFF000000u));
      } else {
        const uint32_t uu = Load32(u + 4 * g), vv = Load32(v + 4 * g);
        // The lower two samples of each plane interleave into the first word and the upper two
        // into the second, each c2 byte placed just above its c1 byte.
        Store32(s, (uu & 0xFFu) | ((vv & 0xFFu) << 8) | ((uu & 0xFF00u) << 8) |
                       ((vv & 0xFF00u) << 16));
        Store32(s + 4, ((uu >> 16) & 0xFFu) | ((vv >> 8) & 0xFF00u) | ((uu >> 8) & 0xFF0000u) |
                           (vv & 0xFF000000u));
      }
    }
    // The tail starts at the last group boundary, wherever the kernel stopped, and handles at most
    // 3 pairs.
    for (int32_t p = groups * 4; p < pairs; ++p) {
      if (direction != 0) {
        u[p] = img[2 * p];
        v[p] = img[2 * p + 1];
      } else {
        img[2 * p] = u[p];
        img[2 * p + 1] = v[p];
      }
    }
  }
}

// Transfers only the even bytes of a row. Reading packs 16 image bytes into 8 luma samples;
// writing must put luma back without disturbing the odd bytes between them.
void RT31AccessLuminChannel_YUYV_Arm(uint8_t* image, int32_t imagePitch, uint8_t* block,
                                     int32_t blockPitch, int32_t width, int32_t height,
                                     int32_t direction) {
  const int32_t groups = width / 8;
  const bool tuned = !rt31::KernelsPortable();
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* img = image + r * imagePitch;
    uint8_t* blk = block + r * blockPitch;
    int32_t g = 0;
    if (tuned)
      g = (direction != 0 ? rt31_channel_neon::Unzip(img, blk, nullptr, width)
                          : rt31_channel_neon::Zip(img, blk, nullptr, width)) / 8;
    for (; g < groups; ++g) {
      uint8_t* s = img + 16 * g;
      if (direction != 0) {
        // Each half turns 8 image bytes into one word of 4 luma samples.
        for (int h = 0; h < 2; ++h) {
          const uint32_t a = Load32(s + 8 * h), b = Load32(s + 8 * h + 4);
          Store32(blk + 8 * g + 4 * h, (a & 0xFFu) | ((a >> 8) & 0xFF00u) |
                                           ((b & 0xFFu) << 16) | ((b << 8) & 0xFF000000u));
        }
      } else {
        for (int h = 0; h < 2; ++h) {
          const uint32_t l = Load32(blk + 8 * g + 4 * h);
          // The image words are loaded before the write because their odd bytes must survive. With
          // 0x90208010 in the image and new samples 0x11 and 0x22, the mask keeps 0x90008000 and
          // the result is 0x90228011.
          const uint32_t a = Load32(s + 8 * h), b = Load32(s + 8 * h + 4);
          Store32(s + 8 * h, (a & 0xFF00FF00u) | (l & 0xFFu) | ((l & 0xFF00u) << 8));
          Store32(s + 8 * h + 4, (b & 0xFF00FF00u) | ((l >> 16) & 0xFFu) | ((l >> 8) & 0xFF0000u));
        }
      }
    }
    // This tail counts single pixels, so an odd width is covered completely, unlike in the
    // pair-based routines.
    for (int32_t x = groups * 8; x < width; ++x) {
      if (direction != 0) {
        blk[x] = img[2 * x];
      } else {
        img[2 * x] = blk[x];
      }
    }
  }
}

// The left pixel's luma is at byte 2 and the right one's at byte 0, as in kY1VY0U, so the two are
// swapped on the way to keep the block in image order. Writes leave the chroma bytes alone, and an
// odd last column is skipped.
void RT31AccessLuminChannel_Y1VY0U(uint8_t* image, int32_t imagePitch, uint8_t* block,
                                   int32_t blockPitch, int32_t width, int32_t height,
                                   int32_t direction) {
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* img = image + r * imagePitch;
    uint8_t* blk = block + r * blockPitch;
    for (int32_t p = 0; p < width / 2; ++p) {
      if (direction != 0) {
        blk[2 * p] = img[4 * p + 2];
        blk[2 * p + 1] = img[4 * p];
      } else {
        img[4 * p + 2] = blk[2 * p];
        img[4 * p] = blk[2 * p + 1];
      }
    }
  }
}

// The two luma bytes of a pair are adjacent at the start of its 4 bytes, so they move together.
// Bytes 2 and 3 are neither read nor written.
void RT31AccessLuminChannel_Y2C11(uint8_t* image, int32_t imagePitch, uint8_t* block,
                                  int32_t blockPitch, int32_t width, int32_t height,
                                  int32_t direction) {
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* img = image + r * imagePitch;
    uint8_t* blk = block + r * blockPitch;
    for (int32_t p = 0; p < width / 2; ++p) {
      if (direction != 0) {
        std::memcpy(blk + 2 * p, img + 4 * p, 2);
      } else {
        std::memcpy(img + 4 * p, blk + 2 * p, 2);
      }
    }
  }
}

// Luma fills the first 8 bytes of each 16-byte group, and writes leave the other 8 alone. Pixels
// after the last complete group of 8 are not transferred.
void RT31AccessLuminChannel_Y8C44(uint8_t* image, int32_t imagePitch, uint8_t* block,
                                  int32_t blockPitch, int32_t width, int32_t height,
                                  int32_t direction) {
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* img = image + r * imagePitch;
    uint8_t* blk = block + r * blockPitch;
    for (int32_t g = 0; g < width / 8; ++g) {
      if (direction != 0) {
        std::memcpy(blk + 8 * g, img + 16 * g, 8);
      } else {
        std::memcpy(img + 16 * g, blk + 8 * g, 8);
      }
    }
  }
}

void RT31AccessLuminChannel_RGB888(uint8_t* image, int32_t imagePitch, uint8_t* block,
                                   int32_t blockPitch, int32_t width, int32_t height,
                                   int32_t direction) {
  // Red is byte 0 and blue byte 2 of each pixel.
  AccessLuminRGB(image, imagePitch, block, blockPitch, width, height, direction, 0, 2);
}

void RT31AccessLuminChannel_BGR888(uint8_t* image, int32_t imagePitch, uint8_t* block,
                                   int32_t blockPitch, int32_t width, int32_t height,
                                   int32_t direction) {
  // Swapping the two indices gives red and blue their correct weights in the reversed byte order.
  AccessLuminRGB(image, imagePitch, block, blockPitch, width, height, direction, 2, 0);
}

// Works like the 24-bit variants on packed 5-6-5 pixels: luma is computed from widened fields, and
// a write shifts all three colours by the luma change.
void RT31AccessLuminChannel_RGB565(uint8_t* image, int32_t imagePitch, uint8_t* block,
                                   int32_t blockPitch, int32_t width, int32_t height,
                                   int32_t direction) {
  for (int32_t r = 0; r < height; ++r) {
    uint8_t* img = image + r * imagePitch;
    uint8_t* blk = block + r * blockPitch;
    for (int32_t x = 0; x < width; ++x) {
      // Building the value from single bytes fixes the low byte first, whatever the host's byte
      // order or the row's alignment.
      const uint32_t w = static_cast<uint32_t>(img[2 * x]) | (static_cast<uint32_t>(img[2 * x + 1]) << 8);
      // Widening shifts in zeros instead of repeating the top bits, so red and blue reach 248 and
      // green 252. A white pixel therefore reads as luma 250.
      const int32_t r8 = static_cast<int32_t>((w >> 11) & 31u) << 3;
      const int32_t g8 = static_cast<int32_t>((w >> 5) & 63u) << 2;
      const int32_t b8 = static_cast<int32_t>(w & 31u) << 3;
      const int32_t y = Luma(r8, g8, b8);
      if (direction != 0) {
        blk[x] = static_cast<uint8_t>(y);
        continue;
      }
      const int32_t d = blk[x] - y;
      if (d == 0) continue;
      // The sum is cut down to the field's width, not rounded. A red field of 10 widens to 80: a
      // change of +7 gives 87 >> 3 = 10 and is lost, while -1 gives 79 >> 3 = 9. Sums outside
      // 0..255 end at 0 or at the largest field value, so they cannot spill into the neighbouring
      // field.
      auto field = [d](int32_t v8, int shift, uint32_t max) -> uint32_t {
        const int32_t s = v8 + d;
        if (s < 0) return 0;
        if (s > 255) return max;
        return static_cast<uint32_t>(s) >> shift;
      };
      const uint32_t out = (field(r8, 3, 31) << 11) | (field(g8, 2, 63) << 5) | field(b8, 3, 31);
      img[2 * x] = static_cast<uint8_t>(out);
      img[2 * x + 1] = static_cast<uint8_t>(out >> 8);
    }
  }
}

}  // extern "C"
