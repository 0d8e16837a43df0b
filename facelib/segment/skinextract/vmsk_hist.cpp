// Colour histograms: plain counting and trilinear spreading over BGR and YUYV.
#include "vmsk_hist.h"

#include "vmsk_layout.h"

namespace {

// Builds a foreground and a background colour histogram from one image and a byte map of the same
// size. Each fill goes through Prepare, which validates the arguments and zeroes both histograms,
// then through ForEachPixel, which hands a pixel's three channels and its map byte to a lambda.
// The map byte is either a label that selects one histogram or a weight that splits the pixel
// between both. lTotal depends on the path: plain counting leaves the number of counted pixels
// there, trilinear spreading the largest counter. The counters must be allocated, with lBins set,
// before a fill.
int64_t CounterCount(const ColorHist& h) {
  return static_cast<int64_t>(h.lBins[0]) * h.lBins[1] * h.lBins[2];
}

// The limit of 256 bins per channel keeps CounterCount at or below 2^24, so a BinIndex result fits
// an int32_t.
bool ValidBins(const ColorHist& h) {
  for (int k = 0; k < 3; ++k) {
    if (h.lBins[k] < 1 || h.lBins[k] > 256) return false;
  }
  return true;
}

// Common checks of every fill; clears both counter arrays.
int32_t Prepare(const InteriorImg* img, const MyImg* labels, ColorHist* fore, ColorHist* back,
                uint32_t code) {
  if (!img || !labels || !fore || !back) return VMSK_ERR_NULL;
  if (img->u32PixelFormat != code) return VMSK_ERR_BAD_VALUE;
  // One counter total serves both arrays in the clearing loop below, so the bin counts have to
  // agree.
  for (int k = 0; k < 3; ++k) {
    if (fore->lBins[k] != back->lBins[k]) return VMSK_ERR_BAD_VALUE;
  }
  if (!ValidBins(*fore) || !fore->plHist || !back->plHist) return VMSK_ERR_BAD_VALUE;
  // The map holds one byte per pixel, so its rows only need to cover the width.
  if (!labels->data || labels->width != img->i32Width || labels->height != img->i32Height ||
      labels->rowBytes < labels->width) {
    return VMSK_ERR_BAD_VALUE;
  }
  // For an odd YUYV width this still covers what ForEachPixel reads: at width 5 it asks for 10
  // bytes, and the pair loop reads 8.
  const int32_t rowBytes = code == VMSK_YUYV ? 2 * img->i32Width : 3 * img->i32Width;
  // An image without rows may have a null plane; the fill then succeeds and leaves both histograms
  // empty.
  if (img->i32Height > 0 && (!img->ppu8Plane[0] || img->pi32Pitch[0] < rowBytes)) {
    return VMSK_ERR_BAD_VALUE;
  }
  // Clearing starts after the last check, so a refused call leaves the old counters and totals
  // untouched.
  const int64_t n = CounterCount(*fore);
  for (int64_t i = 0; i < n; ++i) {
    fore->plHist[i] = 0;
    back->plHist[i] = 0;
  }
  fore->lTotal = 0;
  back->lTotal = 0;
  return VMSK_OK;
}

// Scales each channel by bins / 256, which stays below the bin count for values up to 255; channel
// 0 varies slowest. With 16 bins each, (100, 200, 30) falls in bins 6, 12 and 1, giving (6 * 16 +
// 12) * 16 + 1 = 1729.
int32_t BinIndex(const ColorHist& h, uint32_t c0, uint32_t c1, uint32_t c2) {
  const int32_t b0 = static_cast<int32_t>((h.lBins[0] * c0) >> 8);
  const int32_t b1 = static_cast<int32_t>((h.lBins[1] * c1) >> 8);
  const int32_t b2 = static_cast<int32_t>((h.lBins[2] * c2) >> 8);
  return (b0 * h.lBins[1] + b1) * h.lBins[2] + b2;
}

// The foreground is tested first, so equal labels count into fore alone. Pixels with another label
// go nowhere, and a wanted label outside 0..255 matches nothing because the map holds bytes.
void CountPlain(int32_t label, int32_t foreLabel, int32_t backLabel, ColorHist* fore,
                ColorHist* back, uint32_t c0, uint32_t c1, uint32_t c2) {
  if (label == foreLabel) {
    ++fore->plHist[BinIndex(*fore, c0, c1, c2)];
    ++fore->lTotal;
  } else if (label == backLabel) {
    ++back->plHist[BinIndex(*back, c0, c1, c2)];
    ++back->lTotal;
  }
}

// Must match the byte order that _HistAdd_TriLinear unpacks; a channel above 255 would spill into
// its neighbour.
uint32_t Pack(uint32_t c0, uint32_t c1, uint32_t c2) { return c0 << 16 | c1 << 8 | c2; }

// Weights passed by the fills are not negative, so counters do not shrink and the running maximum
// ends as the largest counter of the whole histogram.
void Peak(ColorHist* h, int32_t v) {
  if (v > h->lTotal) h->lTotal = v;
}

// Visits every pixel as (channels, label byte): BGR 3 bytes, YUYV by pairs.
template <typename F>
void ForEachPixel(const InteriorImg* img, const MyImg* labels, F f) {
  const bool yuyv = img->u32PixelFormat == VMSK_YUYV;
  for (int32_t y = 0; y < img->i32Height; ++y) {
    const uint8_t* p = img->ppu8Plane[0] + static_cast<intptr_t>(y) * img->pi32Pitch[0];
    const uint8_t* l = vmsk::Row(*labels, y);
    if (yuyv) {
      // Four bytes hold Y, U, Y, V, so both pixels of a pair share p[1] and p[3]. The last pixel
      // of an odd width has no partner and is not visited: width 5 covers x = 0 to 3.
      for (int32_t x = 0; x + 1 < img->i32Width; x += 2, p += 4) {
        f(p[0], p[1], p[3], l[x]);
        f(p[2], p[1], p[3], l[x + 1]);
      }
    } else {
      for (int32_t x = 0; x < img->i32Width; ++x, p += 3) f(p[0], p[1], p[2], l[x]);
    }
  }
}

int32_t Plain(const InteriorImg* img, const MyImg* labels, int32_t foreLabel, int32_t backLabel,
              ColorHist* fore, ColorHist* back, uint32_t code) {
  const int32_t rc = Prepare(img, labels, fore, back, code);
  if (rc != VMSK_OK) return rc;
  ForEachPixel(img, labels, [&](uint32_t c0, uint32_t c1, uint32_t c2, uint8_t label) {
    CountPlain(label, foreLabel, backLabel, fore, back, c0, c1, c2);
  });
  return VMSK_OK;
}

// Every visited pixel feeds both histograms, with weights that add up to 255: a map byte of 200
// gives 200 to fore and 55 to back.
int32_t SoftWeights(const InteriorImg* img, const MyImg* weights, ColorHist* fore,
                    ColorHist* back, uint32_t code) {
  const int32_t rc = Prepare(img, weights, fore, back, code);
  if (rc != VMSK_OK) return rc;
  ForEachPixel(img, weights, [&](uint32_t c0, uint32_t c1, uint32_t c2, uint8_t m) {
    const uint32_t colour = Pack(c0, c1, c2);
    Peak(fore, _HistAdd_TriLinear(colour, fore->plHist, m, fore->lBins));
    Peak(back, _HistAdd_TriLinear(colour, back->plHist, 255 - m, back->lBins));
  });
  return VMSK_OK;
}

// Here the map byte only picks the histogram and the weight is fixed. A larger weight loses
// relatively less when the eight shares are cut to integers.
int32_t LabelWeights(const InteriorImg* img, const MyImg* labels, int32_t foreLabel,
                     int32_t backLabel, ColorHist* fore, ColorHist* back, uint32_t code,
                     int32_t weight) {
  const int32_t rc = Prepare(img, labels, fore, back, code);
  if (rc != VMSK_OK) return rc;
  ForEachPixel(img, labels, [&](uint32_t c0, uint32_t c1, uint32_t c2, uint8_t label) {
    const uint32_t colour = Pack(c0, c1, c2);
    if (label == foreLabel) {
      Peak(fore, _HistAdd_TriLinear(colour, fore->plHist, weight, fore->lBins));
    } else if (label == backLabel) {
      Peak(back, _HistAdd_TriLinear(colour, back->plHist, weight, back->lBins));
    }
  });
  return VMSK_OK;
}

}  // namespace

extern "C" {

// lBins must be filled in by the caller. The previous plHist is overwritten without being freed,
// and the new counters are not zeroed, which Prepare does at each fill.
int32_t vfvideomskd_HistCreate(MMemMgr mem, ColorHist* hist) {
  if (!hist) return VMSK_ERR_NULL;
  hist->plHist = nullptr;
  const int64_t n = CounterCount(*hist);
  // Each bin count is tested on its own because two negative ones would give a positive product.
  // An empty histogram is accepted with a null plHist, but the fills refuse it.
  if (hist->lBins[0] < 1 || hist->lBins[1] < 1 || hist->lBins[2] < 1 || n < 1) return VMSK_OK;
  if (n > (1 << 24)) return VMSK_ERR_BAD_VALUE;
  hist->plHist = static_cast<int32_t*>(MMemAlloc(mem, static_cast<uint32_t>(n * 4)));
  return hist->plHist ? VMSK_OK : VMSK_ERR_NO_MEMORY;
}

// lBins is kept, so the same record can be passed to vfvideomskd_HistCreate again.
void vfvideomskd_HistRelease(MMemMgr mem, ColorHist* hist) {
  if (!hist) return;
  MMemFree(mem, hist->plHist);
  hist->plHist = nullptr;
}

int32_t _HistAdd_TriLinear(uint32_t colour, int32_t* counters, int32_t weight, const int32_t* bins) {
  if (!counters || !bins) return 0;
  int32_t s[3];
  int32_t k = 0;
  int64_t product = 1;
  for (int c = 0; c < 3; ++c) {
    if (bins[c] <= 0) return 0;
    // Bin width in channel values. More than 256 bins would make it 0, so nothing is added then.
    s[c] = 256 / bins[c];
    if (s[c] == 0) return 0;
    product *= s[c];
  }
  // The product of the three widths must be a power of two so that the division by it can be the
  // shift by k. Widths of 16 give 4096 and k = 12, while 3 bins give a width of 85 and add
  // nothing.
  if ((product & (product - 1)) != 0) return 0;
  while ((int64_t{1} << k) < product) ++k;
  const int32_t value[3] = {static_cast<int32_t>((colour >> 16) & 0xFF),
                            static_cast<int32_t>((colour >> 8) & 0xFF),
                            static_cast<int32_t>(colour & 0xFF)};
  int32_t centre[3][2], dist[3][2];
  for (int c = 0; c < 3; ++c) {
    // Finds the two bin centres around the value. With 16 bins and value 100, i is 6, the centres
    // are 88 and 104, and the distances give the lower bin 4/16 and the upper one 12/16.
    const int32_t i = (value[c] + s[c] / 2) / s[c];
    const int32_t lower = i * s[c] - s[c] / 2;
    const int32_t upper = lower + s[c];
    centre[c][0] = lower;
    centre[c][1] = upper;
    dist[c][0] = upper - value[c];
    dist[c][1] = value[c] - lower;
  }
  int32_t peak = 0;
  for (int corner = 0; corner < 8; ++corner) {
    int32_t index = 0;
    int64_t share = weight;
    bool skip = false;
    for (int c = 0; c < 3; ++c) {
      // Bit 2 of corner chooses the side for channel 0, bit 1 for channel 1 and bit 0 for channel
      // 2, the same order as in the index.
      const int up = (corner >> (2 - c)) & 1;
      const int32_t ctr = centre[c][up];
      // A centre beyond the channel range has no bin, and its share is dropped rather than moved.
      // With 16 bins, value 3 lies between -8 and 8, so only the bin at 8 receives anything.
      if ((up == 0 && ctr < 1) || (up == 1 && ctr > 255)) {
        skip = true;
        break;
      }
      index = index * bins[c] + ((bins[c] * ctr) >> 8);
      share *= dist[c][up];
    }
    if (skip) continue;
    // Each share is rounded down, so the eight may sum to slightly less than weight. For weight
    // 800 and value 100 in all channels, the all-upper corner gets 12 * 12 * 12 * 800 >> 12 = 337.
    counters[index] += static_cast<int32_t>(share >> k);
    if (counters[index] > peak) peak = counters[index];
  }
  return peak;
}

int32_t vfvideomskd_Histo_BGR(const InteriorImg* img, const MyImg* labels, int32_t foreLabel,
                              int32_t backLabel, ColorHist* fore, ColorHist* back) {
  return Plain(img, labels, foreLabel, backLabel, fore, back, VMSK_BGR);
}

int32_t vfvideomskd_Hist_YUYV(const InteriorImg* img, const MyImg* labels, int32_t foreLabel,
                              int32_t backLabel, ColorHist* fore, ColorHist* back) {
  return Plain(img, labels, foreLabel, backLabel, fore, back, VMSK_YUYV);
}

int32_t vfvideomskd_CalcHistogram(const InteriorImg* img, const MyImg* labels, int32_t foreLabel,
                                  int32_t backLabel, ColorHist* fore, ColorHist* back) {
  // The format is read before Prepare runs, so the null checks are needed here too. Formats other
  // than YUYV take the BGR path, where Prepare refuses those that are not BGR.
  if (!img || !labels || !fore || !back) return VMSK_ERR_NULL;
  if (img->u32PixelFormat == VMSK_YUYV) {
    return vfvideomskd_Hist_YUYV(img, labels, foreLabel, backLabel, fore, back);
  }
  return vfvideomskd_Histo_BGR(img, labels, foreLabel, backLabel, fore, back);
}

int32_t vfvideomskd_Histo_TriLinear_BGR(const InteriorImg* img, const MyImg* weights,
                                        ColorHist* fore, ColorHist* back) {
  return SoftWeights(img, weights, fore, back, VMSK_BGR);
}

int32_t vfvideomskd_Hist_TriLinear_YUYV(const InteriorImg* img, const MyImg* weights,
                                        ColorHist* fore, ColorHist* back) {
  return SoftWeights(img, weights, fore, back, VMSK_YUYV);
}

int32_t vfvideomskd_Histo_BGR_TriLinear(const InteriorImg* img, const MyImg* labels,
                                        int32_t foreLabel, int32_t backLabel, ColorHist* fore,
                                        ColorHist* back) {
  return LabelWeights(img, labels, foreLabel, backLabel, fore, back, VMSK_BGR, 800);
}

int32_t vfvideomskd_Hist_YUYV_TriLinear(const InteriorImg* img, const MyImg* labels,
                                        int32_t foreLabel, int32_t backLabel, ColorHist* fore,
                                        ColorHist* back) {
  return LabelWeights(img, labels, foreLabel, backLabel, fore, back, VMSK_YUYV, 255);
}

}  // extern "C"
