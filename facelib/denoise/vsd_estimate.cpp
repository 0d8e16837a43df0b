// Noise estimation: local-variance tables, tile walk and curve fitting.
#include "vsd_estimate.h"

#include <limits.h>
#include <math.h>

#include "rt31_mem.h"
#include "vsd_kernels.h"
#include "vsd_pyramid.h"
#include "vsd_workers.h"

namespace {

// Turns an image into curves of noise against brightness, one per channel and pyramid level. An
// image rectangle is cut into tiles that fit a memory budget, each tile is split into pyramid
// bands, and the 8x8 boxes of a band are counted in a histogram indexed by luma brightness and box
// variance. Tiles only add to these histograms, so they must start zeroed and be complete before
// curves are derived. A curve comes from the modal variance at each brightness, either by a smooth
// fit or by scaling a luma curve that is already finished, which is why luma and the finer levels
// go first.
int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
// Rounds up to a multiple of 4 by adding 3 and clearing the two low bits: 13 becomes 16, 16 stays
// 16.
int64_t L4(int64_t n) { return (n + 3) & ~int64_t{3}; }

// Curve buffers of a created configuration hold this many values.
constexpr int32_t kCurveCapacity = 1 << VSD_NOISE_MAX_BITS;

// Saturates at both ends, so an oversized 64-bit total stays a huge size instead of wrapping to a
// small or negative one.
int32_t ClampToI32(int64_t v) {
  return static_cast<int32_t>(v < 0 ? 0 : v > INT32_MAX ? INT32_MAX : v);
}

// Counters saturate: a wrapped counter would turn the most frequent bin into a rare one.
void Count(uint16_t* c) {
  if (*c != 0xFFFF) ++*c;
}

// Formats whose chroma planes are halved in both directions, or across only.
bool ChromaHalvedBoth(uint32_t format) {
  return (format & 0xef000000u) == 0x20000000u || (format & 0xe0000000u) == 0x40000000u;
}
bool ChromaHalvedAcross(uint32_t format) {
  return !ChromaHalvedBoth(format) && (format & 0xe0000000u) == 0x20000000u;
}

// Pixel noise, white or spread over the few pixels a demosaic correlates, leaves no more box
// variance (in these level-scaled units) at luma level 2 and coarser than at the level below:
// white noise keeps about 0.4 of it per level, 3x3-correlated noise about 0.8 (level 1 may
// exceed level 0 there). More is texture, which the sparse coarse tables' modes read as noise.
void CapAtFinerLevel(NoiseCurve* curve, const NoiseCurve& finer) {
  // The low byte of bits is the log2 of the curve length. Stopping at the shorter curve and at the
  // buffer capacity keeps both reads in range.
  const int32_t len = Min(1 << (curve->bits & 0xFFu), 1 << (finer.bits & 0xFFu));
  for (int32_t i = 0; i < Min(len, kCurveCapacity); ++i)
    if (curve->values[i] > finer.values[i]) curve->values[i] = finer.values[i];
}

// One band to count into one table. The pointers are borrowed from the table set and the pyramid,
// so both must outlive the job. sx and sy are the right shifts that take band coordinates to guide
// coordinates.
struct BandJob {
  LVTable* table;
  const vsdBE* band;
  int32_t level, sx, sy;
};

}  // namespace

extern "C" {

// Sorts images by pixel count: 640x480 gives 0, 1920x1080 (2073600) gives 1, 4000x3000 gives 2.
// The result doubles as the index of the luma level whose curve serves as reference for coarser
// levels.
int32_t vsdNoiseSizeClass(int64_t pixels) {
  return pixels < 614400 ? 0 : pixels < 2457600 ? 1 : 2;
}

// Allocates zeroed histograms for each channel. On failure the set may be partly built and nothing
// is rolled back beyond the failing channel, so the caller must still pass it to
// vsdReleaseMultiLVTable.
int32_t vsdCreateMultiLVTable(MultiLVTable* set, MMemMgr mem, uint32_t channelCount,
                              int32_t lumaLevels, int32_t chromaLevels, uint32_t intensityBits,
                              uint32_t varianceBits) {
  set->channelCount = 0;
  set->channels = nullptr;
  if (channelCount == 0) return VSD_OK;
  const uint32_t bytes = channelCount * static_cast<uint32_t>(sizeof(LVTableLevels));
  set->channels = static_cast<LVTableLevels*>(RT31JMemAlloc(mem, bytes));
  if (set->channels == nullptr) return VSD_ERR_NO_MEMORY;
  // Zeroing before channelCount is set gives unbuilt channels null tables and no levels, which is
  // what the release function tests for after a partial failure.
  RT31JMemSet(set->channels, 0, bytes);
  set->channelCount = channelCount;
  const uint32_t counters = 1u << (intensityBits + varianceBits);
  for (uint32_t c = 0; c < channelCount; ++c) {
    const int32_t levels = c == 0 ? lumaLevels : chromaLevels;
    // A channel without levels keeps null tables and levelCount 0.
    if (levels < 1) continue;
    LVTableLevels& ch = set->channels[c];
    ch.tables = static_cast<LVTable*>(RT31JMemAlloc(mem, sizeof(LVTable) * levels));
    if (ch.tables == nullptr) return VSD_ERR_NO_MEMORY;
    // All levels of a channel share one block of 16-bit counters. With 8 intensity and 6 variance
    // bits a level has 16384 counters, or 32768 bytes, so three levels take 98304 bytes.
    const uint32_t bin_bytes = counters * static_cast<uint32_t>(levels) * 2u;
    uint16_t* bins = static_cast<uint16_t*>(RT31JMemAlloc(mem, bin_bytes));
    if (bins == nullptr) {
      RT31JMemFree(mem, ch.tables);
      ch.tables = nullptr;
      return VSD_ERR_NO_MEMORY;
    }
    RT31JMemSet(bins, 0, bin_bytes);
    ch.levelCount = static_cast<uint32_t>(levels);
    // Only tables[0].bins is the start of the allocation; the other levels point into it and must
    // not be freed on their own.
    for (int32_t k = 0; k < levels; ++k)
      ch.tables[k] = {bins + static_cast<size_t>(k) * counters, intensityBits, varianceBits};
  }
  return VSD_OK;
}

// Frees in reverse order of allocation and resets the fields, so a second call on the same set
// returns at once. The bins pointer lives inside tables, so the bins have to go first.
void vsdReleaseMultiLVTable(MMemMgr mem, MultiLVTable* set) {
  if (set == nullptr || set->channels == nullptr) return;
  for (uint32_t c = set->channelCount; c-- > 0;) {
    LVTableLevels& ch = set->channels[c];
    if (ch.tables != nullptr) {
      if (ch.levelCount > 0 && ch.tables[0].bins != nullptr) RT31JMemFree(mem, ch.tables[0].bins);
      RT31JMemFree(mem, ch.tables);
    }
    ch.tables = nullptr;
    ch.levelCount = 0;
  }
  RT31JMemFree(mem, set->channels);
  set->channels = nullptr;
  set->channelCount = 0;
}

// Merges two histograms with saturation. The size is taken from dst alone, so src must have the
// same intensity and variance bits or its bins would be read under the wrong meaning.
void vsdAddLVTable(LVTable* dst, const LVTable* src) {
  const uint32_t n = 1u << (dst->intensityBits + dst->varianceBits);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t s = static_cast<uint32_t>(dst->bins[i]) + src->bins[i];
    dst->bins[i] = static_cast<uint16_t>(s > 0xFFFF ? 0xFFFF : s);
  }
}

// Counts the variance of the 8x8 box around each interior band position into the table row of the
// brightness at that place. Integral tables of samples and squares make the cost per box constant.
// Counts are added to what the table already holds.
int32_t vsdEstLVTableFromBlock(MMemMgr mem, LVTable* table, const vsdBE* band, const vsdBE* guide,
                               int32_t level, int32_t shiftX, int32_t shiftY) {
  const vsdB& b = band->b;
  // A box at x covers samples x-4 to x+3, so at least 4 samples are kept clear on each side even
  // where the band's own margin is smaller.
  const int32_t xs = Max(band->lLeft, 4), xe = b.lWidth - Max(band->lRight, 4);
  const int32_t ys = Max(band->lTop, 4), ye = b.lHeight - Max(band->lBottom, 4);
  const int32_t nw = xe - xs, nh = ye - ys;
  if (nw <= 0 || nh <= 0) return VSD_OK;
  // The nw by nh box centres read corners up to index nw+7 and nh+7. Allowing nw+9 and nh+9
  // entries also fits the leading row and column of an integral over nw+8 by nh+8 samples.
  const int32_t P = static_cast<int32_t>(L4(nw + 9));
  const int64_t entries = static_cast<int64_t>(P) * (nh + 9);
  // Each entry takes 6 bytes, 4 for the sum of squares and 2 for the sum. The test runs in 64 bits
  // before the size is narrowed for the allocator.
  if (entries * 6 > INT32_MAX) return VSD_ERR_NO_MEMORY;
  uint8_t* buf = static_cast<uint8_t*>(RT31JMemAlloc(mem, static_cast<uint32_t>(entries * 6)));
  if (buf == nullptr) return VSD_ERR_NO_MEMORY;
  // The 32-bit squares come first so that they get the alignment of the allocation; the 16-bit
  // sums follow at entries * 4.
  uint32_t* squares = reinterpret_cast<uint32_t*>(buf);
  uint16_t* sums = reinterpret_cast<uint16_t*>(buf + entries * 4);
  const int32_t bytes = vsdTypeBytes(b.u32Type) > 0 ? vsdTypeBytes(b.u32Type) : 1;
  // lPitch counts samples, not bytes, hence the multiplication by the sample size. The start lies
  // 4 samples up and left of the first centre.
  const uint8_t* origin = b.pData + (static_cast<int64_t>(ys - 4) * b.lPitch + (xs - 4)) * bytes;
  vsdIntegral(origin, b.lPitch * bytes, b.u32Type, sums, squares, P, nw + 8, nh + 8);

  // 64*Q - S*S is 4096 times the box variance, so a shift of 12 yields the variance itself for
  // signed bands and 15 an eighth of it for unsigned ones. Each level doubles the result. Signed
  // samples, half +2 and half -2, give Q=256 and S=0: 16384 >> 12 = 4 at level 0, and 8 at level
  // 1.
  const int32_t sh = ((b.u32Type & VSD_TYPE_SIGNED) ? 12 : 15) - level;
  const uint32_t vlimit = 1u << table->varianceBits;
  const vsdB& g = guide->b;
  // The guide is an unsigned 8-bit low-pass level.
  const int32_t ishift = 8 - static_cast<int32_t>(table->intensityBits);
  // Aligns the interior start of the band with that of the guide. With a band margin of 16, a
  // shift of 2 and a guide margin of 4, gx0 is 0, and x=20 maps to 5, one guide pixel past its
  // margin.
  const int32_t gx0 = guide->lLeft - (band->lLeft >> shiftX);
  const int32_t gy0 = guide->lTop - (band->lTop >> shiftY);
  for (int32_t y = ys; y < ye; ++y) {
    const int32_t r0 = y - ys, r1 = r0 + 8;
    const int32_t gy = Min(Max(gy0 + (y >> shiftY), 0), g.lHeight - 1);
    const uint8_t* grow = g.pData + static_cast<int64_t>(gy) * g.lPitch;
    for (int32_t x = xs; x < xe; ++x) {
      const int32_t c0 = x - xs, c1 = c0 + 8;
      // The running sums may wrap at 16 bits. The four-corner difference is still exact modulo
      // 65536, and reading it as int16_t restores the sign as long as the box total fits: 64
      // signed 8-bit samples stay within -8192 to 8128.
      const uint16_t su = static_cast<uint16_t>(sums[r1 * P + c1] - sums[r0 * P + c1] -
                                                sums[r1 * P + c0] + sums[r0 * P + c0]);
      const int64_t S = static_cast<int16_t>(su);
      // The same modular argument holds for the squares in 32 unsigned bits.
      const int64_t Q = static_cast<uint32_t>(squares[r1 * P + c1] - squares[r0 * P + c1] -
                                              squares[r1 * P + c0] + squares[r0 * P + c0]);
      const int64_t V = (64 * Q - S * S) >> sh;
      // For true sums 64*Q is never below S*S, so a negative value means a total did not fit its
      // type, and the box is left out.
      if (V < 0) continue;
      // A box louder than the table holds is kept in the last bin, so that a band whose
      // noise lies beyond the table reads as loud instead of as noise-free.
      const uint32_t vbin = V >= static_cast<int64_t>(vlimit) ? vlimit - 1 : static_cast<uint32_t>(V);
      // Clamping repeats the guide's border pixel where shifts and margins would point just
      // outside it.
      const int32_t gx = Min(Max(gx0 + (x >> shiftX), 0), g.lWidth - 1);
      const uint32_t i = ishift >= 0 ? static_cast<uint32_t>(grow[gx]) >> ishift : grow[gx];
      // A row holds 1 << varianceBits bins: with 6 variance bits, brightness 200 and variance 9
      // land in bin 200 * 64 + 9 = 12809.
      Count(&table->bins[(i << table->varianceBits) + vbin]);
    }
  }
  RT31JMemFree(mem, buf);
  return VSD_OK;
}

// Builds the pyramid of one tile and counts its bands. The set needs at least one channel, and the
// level count of channel 1 stands for all chroma channels.
int32_t vsdEstMultiLVTableFromBlock(MMemMgr mem, uint32_t /*reserved*/, MultiLVTable* set,
                                    const Rect* tile, const vsdImg* img) {
  const int32_t Lm = static_cast<int32_t>(set->channels[0].levelCount);
  const int32_t channels = Min(VSD_FMT_CHANNELS(img->u32Format), static_cast<int32_t>(set->channelCount));
  const int32_t Cm = channels >= 2 ? static_cast<int32_t>(set->channels[1].levelCount) : 0;
  const int32_t W = img->lWidth, H = img->lHeight;
  // The wanted margin is 4 pixels at the coarsest level, expressed at full resolution: with 4 luma
  // levels and no more chroma levels, 4 << 4 = 64. It is then cut to what the image offers beyond
  // the tile.
  const int32_t E = 4 << (Max(Lm + 1, Cm > 0 ? Cm + 1 : 0) - 1);
  const Rect edges = {Min(E, tile->left), Min(E, tile->top), Min(E, W - tile->right),
                      Min(E, H - tile->bottom)};
  if (edges.right < 0 || edges.bottom < 0) return VSD_ERR_PARAM;
  // Replaces the sample type in bits 4 to 15 by unsigned 8-bit while the layout bits stay, because
  // the guide is later read one byte per pixel.
  const uint32_t format = (img->u32Format & ~0xFFF0u) | VSD_TYPE_U8;
  const vsdSize size = {tile->right - tile->left, tile->bottom - tile->top};
  const Rect min_edges = {4, 4, 4, 4};
  vsdIPB ipb = {};
  // Lm bands need Lm+1 pyramid levels, since low[Lm] is the guide. From here on each exit has to
  // release the pyramid, a failed creation included.
  int32_t r = vsdIPB_Create(mem, &ipb, format, W, H, &size, &edges, &min_edges, Lm + 1,
                            Cm > 0 ? Cm + 1 : 0, 1);
  if (r == VSD_OK && (ipb.pb == nullptr || ipb.pb[0].low == nullptr)) r = VSD_ERR_PLANE;
  if (r != VSD_OK) {
    vsdIPB_Release(mem, &ipb);
    return r;
  }
  // The position must be set before the block is loaded, and the block loaded before the analysis
  // produces the bands.
  vsdIPB_SetPosEx(&ipb, tile->left, tile->top, size.w, size.h, W, H);
  vsdIPB_UpdateBlock(&ipb, img, 1);
  r = vsdIPB_Analysis(mem, &ipb);
  if (r != VSD_OK) {
    vsdIPB_Release(mem, &ipb);
    return r;
  }

  const int32_t used = Min(channels, ipb.lChannels);
  const int32_t jobs = Lm + (used - 1) * Cm;
  BandJob* list = nullptr;
  if (jobs > 0) {
    list = static_cast<BandJob*>(RT31JMemAlloc(mem, sizeof(BandJob) * static_cast<uint32_t>(jobs)));
    if (list == nullptr) {
      vsdIPB_Release(mem, &ipb);
      return VSD_ERR_NO_MEMORY;
    }
  }
  int32_t n = 0;
  for (int32_t c = 0; c < used; ++c) {
    const int32_t levels = Min(c == 0 ? Lm : Cm, ipb.pb[c].lLevels - 1);
    for (int32_t k = 0; k < levels && n < jobs; ++k) {
      // Band k is at scale 2^k and the guide at 2^Lm, so the distance is Lm-k halvings. Subsampled
      // chroma has one halving behind it already: with Lm=4 and chroma halved both ways, band 1
      // needs shifts of 2. Chroma with more levels than luma would go negative, hence the clamp to
      // 0.
      int32_t sx = Lm - k, sy = Lm - k;
      if (c > 0 && ChromaHalvedBoth(img->u32Format)) {
        --sx;
        --sy;
      } else if (c > 0 && ChromaHalvedAcross(img->u32Format)) {
        --sx;
      }
      list[n++] = {&set->channels[c].tables[k], &ipb.pb[c].band[k].e, k, Max(sx, 0), Max(sy, 0)};
    }
  }
  // Chroma bands use the luma guide too, so chroma noise is also sorted by luma brightness.
  const vsdBE* guide = &ipb.pb[0].low[Lm].e;
  // One job after the other. A band whose integral buffer cannot be had ends
  // the estimation with -201: a table counted short would give other curves.
  for (int32_t j = 0; j < n && r == VSD_OK; ++j)
    r = vsdEstLVTableFromBlock(mem, list[j].table, list[j].band, guide, list[j].level, list[j].sx,
                               list[j].sy);
  if (list != nullptr) RT31JMemFree(mem, list);
  vsdIPB_Release(mem, &ipb);
  return r;
}

// Estimates the bytes needed for one tile: histograms, pyramid planes with margins, and an
// integral buffer for each worker. The tile walk uses it to choose the tile size.
int32_t vsdMemBytes_NoiseEst(vsdSize tile, uint32_t format, int32_t lumaLevels,
                             int32_t chromaLevels, int32_t marginLimit, uint32_t workers) {
  const int64_t w = tile.w, h = tile.h;
  const int32_t Lm = lumaLevels, Cm = chromaLevels;
  const int32_t top = Max(Lm, Cm);
  const int64_t e = Min(top >= 0 && top < 28 ? 4 << top : INT32_MAX, marginLimit);
  // Margin of both sides together at level l, halved per level but never under 8, that is 4 per
  // side.
  auto D = [&](int32_t l) { return Max(static_cast<int32_t>(2 * (e >> l)), 8); };
  // The shift by 15 is the 32768 bytes of one histogram with 8 intensity and 6 variance bits, for
  // luma and two chroma channels.
  int64_t total = static_cast<int64_t>(Lm + 2 * Cm) << 15;
  for (int32_t l = 0; l <= Lm && l < 31; ++l) total += L4(D(l) + (w >> l)) * (D(l) + (h >> l));
  for (int32_t l = 0; l <= Cm && l < 31; ++l) {
    // This is the size of a full-resolution chroma plane. Two planes halved both ways add up to
    // c/2, two halved across to c, and two unreduced ones to 2c.
    const int64_t c = L4(D(l) + (w >> l)) * (D(l) + (h >> l));
    if ((format & 0xef000000u) == 0x20000000u) total += c / 2;
    else if ((format & 0xe0000000u) == 0) total += 2 * c;
    else if ((format & 0xe0000000u) == 0x20000000u) total += c;
    else total += c / 2;
  }
  // Follows the 6-byte entries of the integral tables: a 512x512 tile takes 528 * 528 * 6 =
  // 1672704 bytes per worker.
  const int64_t integrals = L4(w + 16) * (h + 16) * 6 * workers;
  if (integrals > 0) total += integrals;
  return ClampToI32(total);
}

// Counts a rectangle tile by tile into the set. An empty rectangle succeeds without counting.
// After an error the set holds the counts of the earlier tiles only, so it must not be turned into
// curves.
int32_t vsdEstLVTableFromImg(MMemMgr mem, uint32_t reserved, MultiLVTable* set, const Rect* rect,
                             const vsdImg* img) {
  const int32_t luma = static_cast<int32_t>(set->channels[0].levelCount);
  const int32_t chroma = VSD_FMT_CHANNELS(img->u32Format) > 1 && set->channelCount > 1
                             ? static_cast<int32_t>(set->channels[1].levelCount)
                             : -1;
  const int32_t m = Max(luma, chroma);
  // Tile sizes are multiples of 2^m so that tile steps fall on whole samples at the coarsest
  // level. With m=4 a width of 1000 becomes 1008.
  const int32_t unit = 1 << m;
  int32_t tw = rect->right - rect->left, th = rect->bottom - rect->top;
  if (tw <= 0 || th <= 0) return VSD_OK;
  tw = (tw + unit - 1) & ~(unit - 1);
  th = (th + unit - 1) & ~(unit - 1);
  const uint32_t workers = static_cast<uint32_t>(vsdThread_GetCounts());
  while (vsdMemBytes_NoiseEst({tw, th}, img->u32Format, luma, chroma, 4 << m, workers) >
             VSD_NOISE_EST_BUDGET &&
         (tw > unit || th > unit)) {
    // Shrinks the longer side, or the height on a tie. As one side still exceeds unit here, the
    // side being cut does too, so neither reaches 0. A tile of unit by unit is used even if it is
    // over budget.
    if (tw > th) tw -= unit;
    else th -= unit;
  }
  Point pos = {rect->left, rect->top};
  do {
    // Clipped to the rectangle as well: a tile reaching past it would count
    // positions of a neighbouring block the caller supplies separately.
    const Rect tile = {pos.x, pos.y, Min(pos.x + tw, Min(rect->right, img->lWidth)),
                       Min(pos.y + th, Min(rect->bottom, img->lHeight))};
    const int32_t r = vsdEstMultiLVTableFromBlock(mem, reserved, set, &tile, img);
    if (r != VSD_OK) return r;
  } while (vsdLoopNext(&pos, {tw, th}, *rect));
  return VSD_OK;
}

// Finds the first peak of a histogram, not the highest: noise sits at low variance, while texture
// can form larger peaks further up. An empty histogram yields bin 0 with count 0.
void vsdFindVarianceMode(const uint16_t* h, int32_t n, int32_t* bin, uint32_t* count) {
  int32_t j = 0;
  for (int32_t i = 1; i < Min(n, 11); ++i)
    if (h[i] > h[j]) j = i;
  // A peak below bin 5 cannot be the centre of an 11-bin window, so it is accepted here. On equal
  // counts the lower bin wins.
  if (n > 0 && j < 5 && h[j] != 0) {
    *bin = j;
    *count = h[j];
    return;
  }
  // The first bin that is the maximum of the 11 bins centred on it wins. If bin 8 holds 40 and
  // bins 3 to 13 no more than that, 8 is returned even if bin 30 holds 90. For n=64 the centres
  // run from 5 to 57.
  for (int32_t s = 0; s <= n - 12; ++s) {
    uint16_t top = 0;
    for (int32_t i = s; i <= s + 10; ++i) top = h[i] > top ? h[i] : top;
    if (h[s + 5] == top && top != 0) {
      *bin = s + 5;
      *count = top;
      return;
    }
  }
  // Without a peak the last possible centre is taken, 58 for n=64, whatever its neighbours hold.
  const int32_t at = n <= 11 ? 5 : n - 6;
  const uint32_t v = at < n ? h[at] : 0;
  *bin = v != 0 ? at : 0;
  *count = v;
}

// Derives one curve from one histogram. With a reference the curve is that curve times a single
// factor; without one it is a weighted least-squares fit over brightness.
void vsdNoiseConfigFromLVTable(NoiseCurve* curve, const LVTable* table, const NoiseCurve* reference) {
  uint8_t* c = curve->values;
  const int32_t nb = 1 << table->varianceBits;
  const int32_t ni = Min(1 << table->intensityBits, kCurveCapacity);
  const int32_t bits = static_cast<int32_t>(curve->bits & 0xFFu);
  // A curve of one value uses the modal bin of the first intensity row, leaving out the overflow
  // bin, and is at least 1.
  if (bits == 0) {
    int32_t j = 0;
    for (int32_t i = 1; i < nb - 1; ++i)
      if (table->bins[i] > table->bins[j]) j = i;
    c[0] = static_cast<uint8_t>(nb < 2 ? 1 : Max(j, 1));
    return;
  }
  int32_t v[kCurveCapacity];
  uint32_t n[kCurveCapacity];
  // The modes are those of the boxes within the table; the last bin holds the louder ones.
  int64_t loud = 0;
  uint16_t h[1 << 8];
  for (int32_t i = 0; i < ni; ++i) {
    const uint16_t* row = table->bins + (static_cast<size_t>(i) << table->varianceBits);
    const int32_t m = Min(nb, static_cast<int32_t>(sizeof h / sizeof h[0]));
    for (int32_t k = 0; k < m; ++k) h[k] = row[k];
    if (m == nb && nb > 1) {
      // The darkest sixteenth of the intensities does not count as evidence of loud noise; the
      // means of the free fit skip it as well. The overflow bin is cleared in the copy only, so
      // the table stays as counted.
      if (i >= ni / 16) loud += h[nb - 1];
      h[nb - 1] = 0;
    }
    vsdFindVarianceMode(h, m, &v[i], &n[i]);
  }

  if (reference != nullptr) {
    const uint8_t* r = reference->values;
    double N = 0, A = 0, B = 0;
    for (int32_t i = 0; i < ni; ++i) {
      N += n[i];
      A += static_cast<double>(static_cast<int64_t>(n[i]) * r[i] * r[i]);
      B += static_cast<double>(static_cast<int64_t>(r[i]) * v[i] * n[i]);
    }
    // With too little evidence the curve becomes all zeros. The lifting step at the end leaves
    // such a curve alone because it finds no nonzero value.
    if (B < 1e-6 || N < 260 || A < 1e-6) {
      for (int32_t i = 0; i < ni; ++i) c[i] = 0;
    } else {
      // B/A is the factor k that minimises the sum of n * (v - k*r)^2. If the reference is 10 and
      // the modes 6 throughout, k is 0.6 and each 10 becomes 6. A factor above 5 is not believed
      // and the reference is used unchanged.
      double ratio = B / A;
      if (ratio > 5.0) ratio = 1.0;
      for (int32_t i = 0; i < ni; ++i) {
        const double t = trunc(r[i] * ratio);
        c[i] = static_cast<uint8_t>(t < 0 ? 0 : t > 255 ? 255 : t);
      }
    }
  } else {
    float f[kCurveCapacity], f2[kCurveCapacity];
    for (int32_t x = 0; x < kCurveCapacity; ++x) {
      // The base shape is zero at 0 and 255 and peaks at 63.5 around the middle, so fitted noise
      // fades towards black and white.
      f[x] = static_cast<float>((255 - x) * x) / 256.0f;
      f2[x] = f[x] * f[x];
    }
    int64_t N = 0, M = 0, F = 0;
    for (int32_t i = ni / 16; i < ni; ++i) {
      N += n[i];
      M += static_cast<int64_t>(v[i]) * n[i];
      F += static_cast<int64_t>(static_cast<float>(n[i]) * f[i]);
    }
    for (int32_t i = 0; i < kCurveCapacity; ++i) c[i] = 0;
    // Noise beyond the table everywhere (no box within it, many above): the loudest
    // value the curve holds, rather than 0, which would switch the level's filter off.
    if (N <= 260 && loud > 260)
      for (int32_t i = 0; i < kCurveCapacity; ++i) c[i] = static_cast<uint8_t>(nb - 1);
    if (N > 260) {
      const int64_t vMean = M / N, fMean = F / N, nFill = N / (2 * ni);
      double y[kCurveCapacity], w[kCurveCapacity];
      for (int32_t i = 0; i < kCurveCapacity; ++i) {
        const bool seen = i < ni && n[i] > 0;
        y[i] = seen ? v[i]
                    : static_cast<double>(static_cast<int64_t>(f[i]) * (vMean + 1) / (fMean + 1));
        w[i] = (seen ? static_cast<double>(n[i]) : static_cast<double>(nFill)) / 256.0;
      }
      // Normal equations of y ~ f(x) * (p0 + p1 x + p2 x^2).
      double a[3][3] = {}, rhs[3] = {};
      for (int32_t x = 0; x < kCurveCapacity; ++x) {
        const double px[5] = {1.0, x * 1.0, x * 1.0 * x, x * 1.0 * x * x, x * 1.0 * x * x * x};
        for (int32_t j = 0; j < 3; ++j) {
          for (int32_t k = 0; k < 3; ++k) a[j][k] += w[x] * f2[x] * px[j + k];
          rhs[j] += w[x] * f[x] * y[x] * px[j];
        }
      }
      auto det3 = [](const double m[3][3]) {
        return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
               m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
               m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
      };
      const double d = det3(a);
      double p[3] = {0, 0, 0};
      // Cramer's rule: column j is replaced by the right-hand side. A nearly singular system
      // leaves p at zero, and with it the whole curve.
      if (!(d < 1e-8)) {
        for (int32_t j = 0; j < 3; ++j) {
          double m[3][3];
          for (int32_t r = 0; r < 3; ++r)
            for (int32_t k = 0; k < 3; ++k) m[r][k] = k == j ? rhs[r] : a[r][k];
          p[j] = det3(m) / d;
        }
      }
      const double top = static_cast<double>(nb - 1);
      for (int32_t i = 0; i < kCurveCapacity; ++i) {
        const double t = trunc((p[0] + p[1] * i + p[2] * i * i) * f[i]);
        c[i] = static_cast<uint8_t>(t < 0 ? 0 : t > top ? top : t);
      }
    }
  }
  // A zero start would switch filtering off in the darkest tones: lift the leading zeros.
  const int32_t len = Min(1 << bits, kCurveCapacity);
  // The free fit always arrives here with c[0] at 0, since its shape is 0 there. A curve starting
  // 0, 0, 3 becomes 1, 1, 3.
  if (c[0] == 0) {
    int32_t first = 0;
    while (first < len && c[first] == 0) ++first;
    if (first < len)
      for (int32_t i = 0; i < first; ++i) c[i] = 1;
  }
}

// Levels up to the threshold are fitted freely, coarser ones scaled from luma curve s. That curve
// must be finished first, which the ascending loops ensure.
void vsdImgNoiseConfigFromLVTable(ImgNoiseConfig* cfg, const MultiLVTable* set, int32_t pixels) {
  const int32_t s = vsdNoiseSizeClass(pixels);
  const int32_t luma = cfg->channels[0].curveCount;
  const int32_t chroma = cfg->channelCount > 1 ? cfg->channels[1].curveCount : 0;
  // Shifts the chroma threshold by the difference in level counts. With 5 luma levels, 4 chroma
  // levels and s=2, luma levels 3 and 4 and chroma levels 2 and 3 are scaled.
  const int32_t T0 = s, Tc = Max(s + (chroma - luma), 0);
  const uint32_t channels = set->channelCount < cfg->channelCount ? set->channelCount : cfg->channelCount;
  for (uint32_t c = 0; c < channels; ++c) {
    ChannelNoise& ch = cfg->channels[c];
    const int32_t levels = Min(ch.curveCount, static_cast<int32_t>(set->channels[c].levelCount));
    for (int32_t k = 0; k < levels; ++k) {
      // If s is not below the luma level count there is no curve s to refer to, and each level is
      // fitted freely.
      const bool scaled = k > (c == 0 ? T0 : Tc) && s < luma;
      vsdNoiseConfigFromLVTable(&ch.curves[k], &set->channels[c].tables[k],
                                scaled ? &cfg->channels[0].curves[s] : nullptr);
      if (scaled && c == 0 && k >= 2) CapAtFinerLevel(&ch.curves[k], ch.curves[k - 1]);
    }
  }
}

// Runs the whole estimation for a configuration whose channel and curve counts are already set.
// The curves are written only after the counting has succeeded.
int32_t vsdEstImgNoiseConfig(MMemMgr mem, uint32_t reserved, ImgNoiseConfig* cfg, const vsdImg* img) {
  // Starting from a zeroed set lets the single release at the end serve every outcome.
  MultiLVTable set = {};
  const int32_t chroma = cfg->channelCount > 1 ? cfg->channels[1].curveCount : 0;
  int32_t r = vsdCreateMultiLVTable(&set, mem, cfg->channelCount, cfg->channels[0].curveCount,
                                    chroma, 8, 6);
  if (r == VSD_OK) {
    const Rect all = {0, 0, img->lWidth, img->lHeight};
    r = vsdEstLVTableFromImg(mem, reserved, &set, &all, img);
  }
  // The pixel count is multiplied in 64 bits and clamped; the largest size class begins far below
  // the clamp, so the class is unaffected.
  if (r == VSD_OK)
    vsdImgNoiseConfigFromLVTable(cfg, &set,
                                 ClampToI32(static_cast<int64_t>(img->lWidth) * img->lHeight));
  vsdReleaseMultiLVTable(mem, &set);
  return r;
}

// Checks the limits before touching cfg, then sets up the curves and fills them. Luma needs at
// least one level, chroma may have none.
int32_t vsdNS_CreateFromImage(MMemMgr mem, ImgNoiseConfig* cfg, const vsdImg* img,
                              const vsdNSParam* param) {
  const int32_t channels = VSD_FMT_CHANNELS(img->u32Format);
  if (channels < 1 || channels > VSD_NOISE_MAX_CHANNELS || param->lLumaLevels < 1 ||
      param->lLumaLevels > VSD_NOISE_MAX_LEVELS || param->lChromaLevels < 0 ||
      param->lChromaLevels > VSD_NOISE_MAX_LEVELS)
    return VSD_ERR_PARAM;
  vsdInitImgNoiseConfig(cfg, channels, param->lLumaLevels, 8, param->lChromaLevels, 8);
  return vsdEstImgNoiseConfig(mem, param->u32Reserved, cfg, img);
}

}  // extern "C"
