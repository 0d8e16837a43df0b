// Still-image and video graph cuts over colour models. Costs are in units of
// 1/65536: a cost of 1 is a capacity of 65536.
#include "vmsk_grabcut.h"

#include "vmsk_flowgraph.h"
#include "vmsk_hist.h"
#include "vmsk_image.h"
#include "vmsk_layout.h"
#include "vmsk_math.h"
#include "vmsk_region.h"

namespace {

// Decides foreground or background per pixel by a minimum cut, in one function for still images
// and one for video frames. Both check their input, compute neighbour weights from colour
// differences, add one node per undecided pixel, give it terminal weights from colour models, link
// neighbours, solve, and write 255 for the source side and 0 for the sink side. The source stands
// for foreground, so a pixel's source capacity is the price of calling it background. CutScratch
// owns the working memory of a call, and nodeIndex maps pixels to nodes throughout.
constexpr int32_t kEmptyBinCost = 15;
// These four are numerators for Weight, so each is the capacity between two identical pixels. The
// still values are larger than the video ones, which makes a still cut hold neighbours together
// more strongly.
constexpr int64_t kStillLuma = 29491200;    // 450 * 65536
constexpr int64_t kStillColour = 147456000;  // 2250 * 65536
constexpr int64_t kVideoLuma = 3276800;     // 50 * 65536
constexpr int64_t kVideoColour = 9830400;   // 150 * 65536
constexpr int32_t kSureBonus = 100;
constexpr int32_t kOutsideBias = 50;
// Shares out of 65536 in the still foreground cost: about 0.2 for q, the distance from the
// Gaussian centre, and about 0.8 for H, the histogram cost. They add up to 65535, so equal terms
// of 15 give 14 after the shift.
constexpr int64_t kHistMix = 13107;
constexpr int64_t kGaussMix = 52428;
// Equals 10 << 24, so each full similarity term is worth 10 after the final shift by 24.
constexpr int64_t kSimilarity = 167772160;
// Largest cost whose capacity (cost * 65536) fits a signed 32-bit value.
constexpr int64_t kMaxCost = 32767;

// Clamping comes before the multiplication: 32767 * 65536 = 2147418112 still fits, while 32768
// would reach 2^31. Negative costs become 0 because capacities must not be negative.
int32_t CostToCap(int64_t cost) {
  if (cost < 0) cost = 0;
  if (cost > kMaxCost) cost = kMaxCost;
  return static_cast<int32_t>(cost * 65536);
}

// Rounded table-logarithm ratio: ln(total) - ln(count) + 0.5, truncated.
int32_t LogCost(int64_t total, int64_t count) {
  // An empty bin has no logarithm, so it gets a fixed high cost. Otherwise a total of 1000 and a
  // count of 10 give ln 100 + 0.5, about 5.1, hence 5.
  if (count <= 0) return kEmptyBinCost;
  const int32_t t = static_cast<int32_t>(total > 0x7FFFFFFF ? 0x7FFFFFFF : total);
  const int32_t c = static_cast<int32_t>(count > 0x7FFFFFFF ? 0x7FFFFFFF : count);
  return static_cast<int32_t>(LLOG(t) - LLOG(c) + 0.5f);
}

// Reads pixel (x, y) as three channels: BGR / YUV bytes, or YUYV luma with the
// pair's chroma.
struct Pixels {
  const InteriorImg* img;
  bool yuyv;
  void At(int32_t x, int32_t y, int32_t* c) const {
    const uint8_t* row = img->ppu8Plane[0] + static_cast<intptr_t>(y) * img->pi32Pitch[0];
    if (yuyv) {
      // Two YUYV pixels share four bytes. For x = 3 the luma is byte 6 and the chroma bytes 5 and
      // 7, the same chroma as for x = 2.
      c[0] = row[2 * x];
      c[1] = row[4 * (x / 2) + 1];
      c[2] = row[4 * (x / 2) + 3];
    } else {
      c[0] = row[3 * x];
      c[1] = row[3 * x + 1];
      c[2] = row[3 * x + 2];
    }
  }
  // Squared colour difference, from luma alone for YUYV because neighbours in a pair share their
  // chroma. With three channels, (10, 20, 30) against (13, 16, 30) gives 9 + 16 + 0 = 25.
  int32_t Sq(int32_t x0, int32_t y0, int32_t x1, int32_t y1) const {
    int32_t a[3], b[3];
    At(x0, y0, a);
    At(x1, y1, b);
    if (yuyv) return (a[0] - b[0]) * (a[0] - b[0]);
    int32_t s = 0;
    for (int k = 0; k < 3; ++k) s += (a[k] - b[k]) * (a[k] - b[k]);
    return s;
  }
};

// Scratch of one cut; everything is released on every path.
struct CutScratch {
  MMemMgr mem;
  MyImg* nodeIndex = nullptr;
  MyImg* weights = nullptr;  // per pixel: right link, down link
  MyImg* binary = nullptr;
  ColorHist fore{};
  ColorHist back{};
  FlowGraph graph{};
  ~CutScratch() {
    vfvideomskd_ReleaseImg(mem, &nodeIndex);
    vfvideomskd_ReleaseImg(mem, &weights);
    vfvideomskd_ReleaseImg(mem, &binary);
    vfvideomskd_HistRelease(mem, &fore);
    vfvideomskd_HistRelease(mem, &back);
    vfvideomskd_Free_Fgraph(mem, &graph);
  }
  // Each pixel holds two adjacent 32-bit values, its right link at 2 * x and its down link at 2 *
  // x + 1.
  int32_t* Right(int32_t x, int32_t y) const { return vmsk::Row32(*weights, y) + 2 * x; }
  int32_t* Down(int32_t x, int32_t y) const { return vmsk::Row32(*weights, y) + 2 * x + 1; }
};

// The pitch must cover a row at 2 bytes per pixel for YUYV and 3 otherwise, so the format has to
// be checked first. An image of height 0 needs no plane.
bool ImageFits(const InteriorImg* img) {
  const int32_t bpp = img->u32PixelFormat == VMSK_YUYV ? 2 : 3;
  return img->i32Width >= 0 && img->i32Height >= 0 &&
         (img->i32Height == 0 || (img->ppu8Plane[0] && img->pi32Pitch[0] >= bpp * img->i32Width));
}

bool Fits8(const MyImg* m, const InteriorImg* img) {
  return vmsk::IsByteImage(m) && m->width == img->i32Width && m->height == img->i32Height;
}

// The + 1 avoids division by zero for equal pixels. With kStillLuma a difference of 0 gives 450
// units and a squared difference of 449 gives 29491200 / 450 = 65536, one unit.
int32_t Weight(int64_t k, int32_t sq) { return static_cast<int32_t>(k / (static_cast<int64_t>(sq) + 1)); }

void StillWeights(const CutScratch& s, const Pixels& px, int32_t w, int32_t h) {
  if (px.yuyv) {
    for (int32_t y = 0; y + 1 < h; ++y) {
      for (int32_t x = 0; x + 1 < w; ++x) {
        *s.Right(x, y) = Weight(kStillLuma, px.Sq(x, y, x + 1, y));
        *s.Down(x, y) = Weight(kStillLuma, px.Sq(x, y, x, y + 1));
      }
    }
    return;
  }
  for (int32_t y = 0; y + 1 < h; ++y) {
    for (int32_t x = 1; x + 1 < w; ++x) {
      *s.Right(x, y) = Weight(kStillColour, px.Sq(x, y, x + 1, y));
      *s.Down(x, y) = Weight(kStillColour, px.Sq(x, y, x, y + 1));
    }
  }
  // The last column has no right neighbour and the last row none below, so the loop above, which
  // reads both, stops short of them. Testing w >= 1 keeps w - 1 from becoming -1.
  for (int32_t y = 0; y + 1 < h && w >= 1; ++y) {
    *s.Down(w - 1, y) = Weight(kStillColour, px.Sq(w - 1, y, w - 1, y + 1));
  }
  for (int32_t x = 0; x + 1 < w && h >= 1; ++x) {
    *s.Right(x, h - 1) = Weight(kStillColour, px.Sq(x, h - 1, x + 1, h - 1));
  }
}

// Scales each 0..255 channel to its bin count and flattens the three with the first channel
// outermost. With 16 bins each, (255, 128, 0) falls in bins 15, 8, 0 and gives (15 * 16 + 8) * 16
// + 0 = 3968.
int32_t HistBin(const ColorHist& h, const int32_t* c) {
  const int32_t b0 = (h.lBins[0] * c[0]) >> 8, b1 = (h.lBins[1] * c[1]) >> 8;
  const int32_t b2 = (h.lBins[2] * c[2]) >> 8;
  return (b0 * h.lBins[1] + b1) * h.lBins[2] + b2;
}

}  // namespace

extern "C" {

int32_t vfvideomskd_Grabcuts_Img(MMemMgr mem, const InteriorImg* img, const MyImg* labels,
                                 MyImg* out, const MyImg* dist) {
  if (!img || !labels || !out) return VMSK_ERR_NULL;
  const uint32_t code = img->u32PixelFormat;
  if (code != VMSK_BGR && code != VMSK_YUV444 && code != VMSK_YUYV) return VMSK_ERR_IMAGE_CODE;
  const bool yuyv = code == VMSK_YUYV;
  if (yuyv && !dist) return VMSK_ERR_NULL;
  const int32_t w = img->i32Width, h = img->i32Height;
  if (!ImageFits(img) || !Fits8(labels, img) || !Fits8(out, img) ||
      (yuyv && (!vmsk::IsInt32Image(dist) || dist->width != w || dist->height != h))) {
    return VMSK_ERR_BAD_VALUE;
  }
  // Computed in 64 bits before the limit check, which then makes the narrowing casts below fit.
  const int64_t pixels = static_cast<int64_t>(w) * h;
  // The graph holds every pixel and ten spare nodes.
  if (pixels + 10 > VMSK_FLOW_MAX_NODES) return code == VMSK_YUV444 ? VMSK_ERR_BAD_VALUE : VMSK_ERR_GRAPH_SIZE;
  CutScratch s{mem};
  s.nodeIndex = vfvideomskd_CreateImg(mem, w, h, 32, 1);
  s.weights = vfvideomskd_CreateImg(mem, w, h, 32, 2);
  if (!s.nodeIndex || !s.weights) return VMSK_ERR_NO_MEMORY;
  const Pixels px{img, yuyv};
  StillWeights(s, px, w, h);
  // A pixel starts at most two edges, right and down, and an edge takes two links, hence 4 *
  // pixels.
  int32_t rc = vfvideomskd_Alloc_Fgraph(mem, &s.graph, static_cast<int32_t>(pixels) + 10,
                                        static_cast<int32_t>(4 * pixels));
  if (rc != VMSK_OK) return rc;
  s.binary = vfvideomskd_CreateImg(mem, w, h, 8, 1);
  if (!s.binary) return VMSK_ERR_NO_MEMORY;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* l = vmsk::Row(*labels, y);
    uint8_t* b = vmsk::Row(*s.binary, y);
    // Only sure foreground shapes the Gaussian; probable pixels are left out.
    for (int32_t x = 0; x < w; ++x) b[x] = l[x] == 255 ? 255 : 0;
  }
  int32_t gauss[6] = {0, 0, 0, 0, 0, 0};
  rc = vfvideomskd_Regn_Gauss(img, s.binary, gauss);
  if (rc != VMSK_OK) return rc;
  vfvideomskd_ReleaseImg(mem, &s.binary);
  for (int32_t y = 0; y < h; ++y) {
    int32_t* n = vmsk::Row32(*s.nodeIndex, y);
    for (int32_t x = 0; x < w; ++x) n[x] = vfvideomskd_Add_Node(&s.graph);
  }
  const int32_t bins[3] = {yuyv ? 8 : 16, yuyv ? 32 : 16, yuyv ? 32 : 16};
  for (int k = 0; k < 3; ++k) s.fore.lBins[k] = s.back.lBins[k] = bins[k];
  if ((rc = vfvideomskd_HistCreate(mem, &s.fore)) != VMSK_OK) return rc;
  if ((rc = vfvideomskd_HistCreate(mem, &s.back)) != VMSK_OK) return rc;
  rc = yuyv ? vfvideomskd_Hist_TriLinear_YUYV(img, labels, &s.fore, &s.back)
            : vfvideomskd_Histo_TriLinear_BGR(img, labels, &s.fore, &s.back);
  if (rc != VMSK_OK) return rc;
  const int64_t P = s.fore.lTotal;
  // Must precede the logarithm of P and the division F / P.
  if (P <= 0) return VMSK_ERR_EMPTY_IMAGE;
  int64_t inv[3];
  // Reciprocal spread in 1/65536 units: a spread of 0 gives 65536, one of 99 gives 655.
  for (int k = 0; k < 3; ++k) inv[k] = 65536 / (static_cast<int64_t>(gauss[3 + k]) + 1);
  const int64_t F = yuyv ? 2 * kSimilarity : kSimilarity;
  const float logP = LLOG(static_cast<int32_t>(P));
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* l = vmsk::Row(*labels, y);
    const int32_t* dm = yuyv ? vmsk::Row32(*dist, y) : nullptr;
    for (int32_t x = 0; x < w; ++x) {
      // YUYV pairs are visited first pixel then second, in raster order alike.
      if (yuyv && (w & 1) && x == w - 1) {
        vfvideomskd_Set_t_Weight(&s.graph, vmsk::Row32(*s.nodeIndex, y)[x], 0, 0);
        continue;
      }
      int32_t c[3];
      px.At(x, y, c);
      int64_t Q = 0;
      for (int k = 0; k < 3; ++k) {
        const int64_t d = c[k] - gauss[k];
        Q += d * d * inv[k];
      }
      // Kept in the signed 32-bit range so that r + 1 never reaches 0.
      if (Q > 0x7FFFFFFF) Q = 0x7FFFFFFF;
      // r is the spread-weighted squared distance and q half of it. A difference of 20 in one
      // channel with a spread of 99 gives Q = 400 * 655 = 262000, so q = 1 and r = 3.
      const int64_t q = Q >> 17, r = Q >> 16;
      const int64_t C = s.fore.plHist[HistBin(s.fore, c)];
      const int64_t H = C == 0 ? kEmptyBinCost : static_cast<int32_t>(logP - LLOG(static_cast<int32_t>(C)) + 0.5f);
      int64_t fgCost = (kHistMix * q + kGaussMix * H) >> 16;
      // Grows with the bin's share of the histogram and with closeness to the Gaussian centre. For
      // C = 0 and r = 4 it is 167772160 / 5 = 33554432, which the shift turns into 2.
      const int64_t S = static_cast<int32_t>((F / P) * C + kSimilarity / (r + 1)) >> 24;
      int64_t bgCost;
      if (yuyv) {
        bgCost = S + (l[x] == 255 ? kSureBonus : 0);
        // Only positive distances count, each unit making foreground 2 units dearer.
        if (dm[x] > 0) fgCost += 2 * static_cast<int64_t>(dm[x]);
      } else if (l[x] == 0) {
        // Without source capacity a background pixel can become foreground only through its
        // neighbours, and the 50 extra units work against that.
        bgCost = 0;
        fgCost += kOutsideBias;
      } else {
        bgCost = S + (l[x] == 255 ? kSureBonus : 0);
      }
      // Source capacity is cut when the pixel ends as background and sink capacity when it ends as
      // foreground, which is why bgCost comes first.
      vfvideomskd_Set_t_Weight(&s.graph, vmsk::Row32(*s.nodeIndex, y)[x], CostToCap(bgCost),
                               CostToCap(fgCost));
    }
  }
  for (int32_t y = 0; y < h; ++y) {
    const int32_t* n = vmsk::Row32(*s.nodeIndex, y);
    for (int32_t x = 0; x < w; ++x) {
      // Each neighbour pair is added once, from its upper or left pixel, with equal capacity both
      // ways.
      if (y + 1 < h) {
        const int32_t wd = *s.Down(x, y);
        vfvideomskd_Add_Edge(&s.graph, n[x], vmsk::Row32(*s.nodeIndex, y + 1)[x], wd, wd);
      }
      if (x + 1 < w) {
        const int32_t wr = *s.Right(x, y);
        vfvideomskd_Add_Edge(&s.graph, n[x], n[x + 1], wr, wr);
      }
    }
  }
  // Nothing below reads these, so they go before the solver allocates its own blocks. nodeIndex
  // and the graph must stay for the result.
  vfvideomskd_HistRelease(mem, &s.fore);
  vfvideomskd_HistRelease(mem, &s.back);
  vfvideomskd_ReleaseImg(mem, &s.weights);
  rc = vfvideomskd_MaxFlow(mem, &s.graph);
  if (rc != VMSK_OK) return rc;
  for (int32_t y = 0; y < h; ++y) {
    const int32_t* n = vmsk::Row32(*s.nodeIndex, y);
    uint8_t* o = vmsk::Row(*out, y);
    // labels is no longer read here, which is what allows out to be the same image. A node in
    // neither tree has the bit clear and becomes 255.
    for (int32_t x = 0; x < w; ++x) o[x] = (s.graph.nodes[n[x]].flags & 1) ? 0 : 255;
  }
  return VMSK_OK;
}

int32_t vfvideomskd_Grabcuts_video(MMemMgr mem, const InteriorImg* img, const MyImg* trimap,
                                   const FgBgHist* model, MyImg* out) {
  if (!img || !trimap || !model || !out) return VMSK_ERR_NULL;
  if (!model->plFgHist || !model->plBgHist) return VMSK_ERR_NULL;
  const uint32_t code = img->u32PixelFormat;
  if (code != VMSK_BGR && code != VMSK_YUV444 && code != VMSK_YUYV) return VMSK_ERR_IMAGE_CODE;
  const bool yuyv = code == VMSK_YUYV;
  // YUYV models always have 32 bins per channel.
  if ((yuyv && model->lBins != 32) || model->lBins < 1 || model->lBins > 256) return VMSK_ERR_BAD_VALUE;
  const int32_t w = img->i32Width, h = img->i32Height;
  if (!ImageFits(img) || !Fits8(trimap, img) || !Fits8(out, img)) return VMSK_ERR_BAD_VALUE;
  // Only unknown pixels become nodes, so the size limit binds their number, at most 81870, and not
  // the frame size.
  int64_t unknown = 0;
  for (int32_t y = 0; y < h; ++y) {
    const uint8_t* t = vmsk::Row(*trimap, y);
    for (int32_t x = 0; x < w; ++x) unknown += t[x] == 128;
  }
  if (unknown + 50 > VMSK_FLOW_MAX_NODES) return VMSK_ERR_GRAPH_SIZE;
  CutScratch s{mem};
  s.nodeIndex = vfvideomskd_CreateImg(mem, w, h, 32, 1);
  s.weights = vfvideomskd_CreateImg(mem, w, h, 32, 2);
  if (!s.nodeIndex || !s.weights) return VMSK_ERR_NO_MEMORY;
  const Pixels px{img, yuyv};
  const int64_t K = yuyv ? kVideoLuma : kVideoColour;
  auto isUnknown = [&](int32_t x, int32_t y) { return vmsk::Row(*trimap, y)[x] == 128; };
  for (int32_t y = 0; y + 1 < h; ++y) {
    for (int32_t x = 0; x + 1 < w; ++x) {
      // The edge loop takes a weight from a pair's upper or left pixel and only when both are
      // unknown, so decided pixels need none.
      if (!isUnknown(x, y)) continue;
      *s.Right(x, y) = Weight(K, px.Sq(x, y, x + 1, y));
      *s.Down(x, y) = Weight(K, px.Sq(x, y, x, y + 1));
    }
  }
  int32_t rc = vfvideomskd_Alloc_Fgraph(mem, &s.graph, static_cast<int32_t>(unknown) + 50,
                                        static_cast<int32_t>(4 * unknown + 50));
  if (rc != VMSK_OK) return rc;
  const int32_t N = model->lBins;
  for (int32_t y = 0; y < h; ++y) {
    int32_t* n = vmsk::Row32(*s.nodeIndex, y);
    // -1 marks a pixel decided by the trimap; the loops below skip it on that sign.
    for (int32_t x = 0; x < w; ++x) n[x] = isUnknown(x, y) ? vfvideomskd_Add_Node(&s.graph) : -1;
  }
  for (int32_t y = 0; y < h; ++y) {
    const int32_t* n = vmsk::Row32(*s.nodeIndex, y);
    for (int32_t x = 0; x < w; ++x) {
      if (n[x] < 0) continue;
      int32_t c[3];
      px.At(x, y, c);
      // Dropping three bits yields 32 bins, which is why YUYV models must have exactly that many.
      // (128, 64, 255) gives 16 * 1024 + 8 * 32 + 31 = 16671.
      const int32_t b = yuyv ? (c[0] >> 3) * 1024 + (c[1] >> 3) * 32 + (c[2] >> 3)
                             : (((N * c[0]) >> 8) * N + ((N * c[1]) >> 8)) * N + ((N * c[2]) >> 8);
      // A colour rare in the background model makes background expensive and so ties the pixel to
      // the source. If both bins are empty the costs are 15 each and cancel, leaving the choice to
      // the neighbours.
      const int32_t costBG = LogCost(model->lBgTotal, model->plBgHist[b]);
      const int32_t costFG = LogCost(model->lFgTotal, model->plFgHist[b]);
      vfvideomskd_Set_t_Weight(&s.graph, n[x], CostToCap(costBG), CostToCap(costFG));
    }
  }
  for (int32_t y = 0; y < h; ++y) {
    const int32_t* n = vmsk::Row32(*s.nodeIndex, y);
    for (int32_t x = 0; x < w; ++x) {
      if (n[x] < 0) continue;
      if (y + 1 < h) {
        const int32_t below = vmsk::Row32(*s.nodeIndex, y + 1)[x];
        // Links join unknown pixels only, so a decided neighbour exerts no pull across the border
        // of the band.
        if (below >= 0) vfvideomskd_Add_Edge(&s.graph, n[x], below, *s.Down(x, y), *s.Down(x, y));
      }
      if (x + 1 < w && n[x + 1] >= 0) {
        vfvideomskd_Add_Edge(&s.graph, n[x], n[x + 1], *s.Right(x, y), *s.Right(x, y));
      }
    }
  }
  rc = vfvideomskd_MaxFlow(mem, &s.graph);
  if (rc != VMSK_OK) return rc;
  for (int32_t y = 0; y < h; ++y) {
    const int32_t* n = vmsk::Row32(*s.nodeIndex, y);
    const uint8_t* t = vmsk::Row(*trimap, y);
    uint8_t* o = vmsk::Row(*out, y);
    for (int32_t x = 0; x < w; ++x) {
      if (n[x] >= 0) {
        o[x] = (s.graph.nodes[n[x]].flags & 1) ? 0 : 255;
      } else {
        // Any decided value other than 255 becomes 0, so the output has just two levels.
        o[x] = t[x] == 255 ? 255 : 0;
      }
    }
  }
  return VMSK_OK;
}

}  // extern "C"
