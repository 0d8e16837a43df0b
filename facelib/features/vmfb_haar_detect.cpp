// Multi-scale Haar object search in two passes per scale, grouping of the hits and
// the best-match reduction used by the face, nose and mouth locators.
#include <math.h>
#include <string.h>

#include "rt31_kernel_mode.h"
#include "vf_imgproc.h"
#include "vmfb_haar.h"
#include "vmfb_haar_neon.h"

namespace {

// Finds the windows of an 8-bit grey image that pass a Haar cascade. vmfb_SearchHaarObjects owns
// the storage, picks the scale factor and keeps one or two rectangles. vmfb_vfHaarDetectObjects
// builds the integral images and walks the scales: a first pass marks promising positions in a
// map, a second pushes the survivors as candidates, and GroupHits averages those lying close
// together. Mode 0 puts FaceTests in place of the first two stages; modes 1 and 2 fall back on the
// windows that got furthest. The caller's cascade is rebound at each scale and its stage count
// changed meanwhile, so two searches cannot share one at the same time.
inline int32_t RoundPos(double v) { return static_cast<int32_t>(v + 0.5); }

// Windows of a scan row handed to the cascade at once.
constexpr int32_t kRowRun = 64;

// Scratch memory of one search, given back on every return once the object exists. The blocks go
// back before the manager whose buffer may hold them. Candidates live in temp and end with it; the
// result sequence is made in the caller's storage and outlives it.
struct Work {
  MMemMgr hMem = nullptr;
  VfMemManager* mgr = nullptr;
  VfMemStorage* temp = nullptr;
  VfImage* sum = nullptr;
  VfImage* sqsum = nullptr;
  VfImage* grid = nullptr;
  VfImage* grid_sum = nullptr;
  // One byte for each scan position of the current scale, in rows of C entries, not one for each
  // pixel.
  uint8_t* pass_map = nullptr;
  // For each pixel, the lowest result of a rejected window whose top left corner lies there; 0
  // means nothing recorded.
  int32_t* best_stage = nullptr;
  // Width and height of the window recorded in best_stage, two entries a pixel.
  int32_t* best_size = nullptr;

  // Blocks are given back with vfFree: a no-op for blocks of the manager's buffer,
  // a free for a heap fall-back block.
  ~Work() {
    vfFree(&sum, hMem);
    vfFree(&sqsum, hMem);
    vfFree(&grid, hMem);
    vfFree(&grid_sum, hMem);
    vfFree(&pass_map, hMem);
    vfFree(&best_stage, hMem);
    vfFree(&best_size, hMem);
    TWISTKIT_vfDestroyMemManager(&mgr);
    vfReleaseMemStorage(&temp, hMem);
  }
};

inline int32_t Sum32(const VfImage* s, int32_t x, int32_t y) {
  return reinterpret_cast<const int32_t*>(s->imageData + int64_t(y) * s->widthStep)[x];
}
inline int32_t BoxSum(const VfImage* s, int32_t x, int32_t y, int32_t w, int32_t h) {
  // Combined unsigned so that overflow wraps; the result is right whenever the box's own sum fits
  // a signed 32-bit value. x + w and y + h may equal the image's width and height, because the
  // integral has one extra row and column.
  return static_cast<int32_t>(uint32_t(Sum32(s, x, y)) - uint32_t(Sum32(s, x + w, y)) -
                              uint32_t(Sum32(s, x, y + h)) + uint32_t(Sum32(s, x + w, y + h)));
}

// The face search's fixed tests that stand in for the first two cascade stages.
struct FaceTests {
  // Pixel offsets from the window's corner, derived at each scale from the window height g and
  // used for columns and rows alike. For g = 40 the cell columns start at 6, 15 and 23 and end at
  // 32; the two cell rows start at 6 and 16 and end at 26.
  int32_t a3, a8, a15, a23, ac, ad;
  int32_t b3, b7;
  uint32_t mean;
  bool Pass(const Work& w, int32_t x, int32_t y) const { return Cells(w, x, y) && Grid(w, x, y); }
  // The cell contrasts: a darker top row of cells, a bright middle column.
  bool Cells(const Work& w, int32_t x, int32_t y) const {
    const VfImage* s = w.sum;
    const int32_t xs[4] = {a3, a15, a23, ac}, ys[3] = {a3, a8, ad};
    int32_t v[3][4];
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 4; ++c) v[r][c] = Sum32(s, x + xs[c], y + ys[r]);
    auto cell = [&](int r, int c) {
      return int64_t(v[r][c]) - v[r][c + 1] - v[r + 1][c] + v[r + 1][c + 1];
    };
    const int64_t tl = cell(0, 0), tr = cell(0, 2), bl = cell(1, 0), br = cell(1, 2);
    const int64_t mid = cell(0, 1) + cell(1, 1), sides = tl + tr + bl + br;
    // The first test weighs only the outer cells, upper against lower. The factors 9 and 4 make
    // the second a comparison of mean brightness: for g = 40 the middle covers 8 x 20 = 160 pixels
    // and the sides 4 x 9 x 10 = 360, and 9 x 160 = 4 x 360. Equality fails either test, so a flat
    // window is rejected.
    return !(tl + tr - bl - br >= 0 || 9 * mid <= 4 * sides);
  }
  // The window's mean edge strength on the grid against the image mean.
  bool Grid(const Work& w, int32_t x, int32_t y) const {
    // Grid cells lie 6 rows and 4 columns apart, hence the divisors. With b3 = 6 and b7 = 28, the
    // window at x = 20, y = 10 takes grid rows 2 to 4 and columns 6 to 10, which is 15 cells.
    const int32_t r0 = (b3 - 3 + y) / 6, r1 = (b7 - 3 + y) / 6;
    const int32_t c0 = (b3 - 2 + x) >> 2, c1 = (b7 - 2 + x) >> 2;
    if (r0 < 0 || c0 < 0 || r1 >= w.grid_sum->height || c1 >= w.grid_sum->width) return false;
    const int64_t B = BoxSum(w.grid_sum, c0, r0, c1 - c0, r1 - r0);
    // For 15 cells and an image mean of 120, T is 18 and sums from 3 to 215 pass. Where the
    // division brings T down to 0, both bounds meet at 0 and no window passes.
    const int64_t T = int64_t(r1 - r0) * (c1 - c0) * mean / 100;
    return !(B <= (T >> 3) || B >= 12 * T);
  }
};

// The cell tests of a scan row's columns four at a time: the scan steps by one
// column after a window fails, which most do, so the columns ahead are mostly
// wanted; a hit's skip drops the rest of the four.
constexpr int32_t kCellLanes = 4;
// Holds the answers for four neighbouring columns of one row; y is fixed, so each row needs a new
// batch.
struct CellBatch {
  const FaceTests* ft;
  const Work* w;
  int32_t y, t, cols;
  int32_t first;  // the first column of the four held
  uint32_t bits;

  bool Cells(int32_t c) {
    // Recomputes only when c leaves the held four. From a batch at column 4, a hit at 4 moves on
    // to 7, which is still held, while a hit at 5 moves on to 8 and loads anew.
    if (c < first || c >= first + kCellLanes) {
      first = c;
      int32_t xs[kCellLanes];
      // Columns past the row's last repeat it: every window read lies in the scan.
      for (int32_t k = 0; k < kCellLanes; ++k) {
        const int32_t ck = c + k < cols ? c + k : cols - 1;
        // Must round as the scan loop does, or a bit would answer for a different pixel column
        // than the one being scanned.
        xs[k] = static_cast<int32_t>((int64_t(ck) * t + 512) >> 10);
      }
      const int32_t offs[4] = {ft->a3, ft->a15, ft->a23, ft->ac}, rows[3] = {ft->a3, ft->a8, ft->ad};
      bits = vmfb_neon::FaceCellTests(reinterpret_cast<const int32_t*>(w->sum->imageData), w->sum->widthStep / 4, xs,
                                      y, offs, rows);
    }
    return (bits >> (c - first)) & 1;
  }
};

// Turns raw candidates into averaged hits. Mode 0 stops after one partition into classes; the
// other modes go on to merge classes whose positions are close.
void GroupHits(MMemMgr hMem, VfSeq* cands, VfSeq* classes, VfSeq* result, int32_t mode) {
  VfSeq* labels = nullptr;
  const int32_t n = vfPartitionSeq(hMem, cands, nullptr, &labels, vmfb_IsSameObject, nullptr, 0);
  if (n <= 0 || !labels) return;
  VmfbHaarHit* acc = static_cast<VmfbHaarHit*>(vfAlloc(sizeof(VmfbHaarHit) * uint32_t(n), hMem));
  if (!acc) return;
  memset(acc, 0, sizeof(VmfbHaarHit) * n);
  for (int32_t i = 0; i < cands->total; ++i) {
    const VmfbHaarHit* h = static_cast<const VmfbHaarHit*>(vfGetSeqElem(cands, i, nullptr));
    const int32_t l = *static_cast<const int32_t*>(vfGetSeqElem(labels, i, nullptr));
    VmfbHaarHit& a = acc[l];
    // Confidences stay summed over the class, while position and size are averaged further down.
    a.confidence += h->confidence;
    a.x += h->x;
    a.y += h->y;
    a.width += h->width;
    a.height += h->height;
    a.neighbours++;
  }
  bool any_pair = false;
  for (int32_t i = 0; i < n; ++i) any_pair |= acc[i].neighbours >= 2;
  // Lone hits are dropped only when there are more than two classes and at least one has a pair.
  // Classes of 5, 1 and 1 hits leave just the first; classes of 5 and 1 both stay.
  const int32_t min_size = (n > 2 && any_pair) ? 2 : 1;
  for (int32_t i = 0; i < n; ++i) {
    const VmfbHaarHit& a = acc[i];
    const int32_t k = a.neighbours;
    if (k < min_size) continue;
    // Averages rounded to nearest in integers: a sum of 32 over 3 hits gives (64 + 3) / 6 = 11, a
    // sum of 31 gives 65 / 6 = 10.
    VmfbHaarHit c = {a.confidence, (2 * a.x + k) / (2 * k), (2 * a.y + k) / (2 * k),
                     (2 * a.width + k) / (2 * k), (2 * a.height + k) / (2 * k), k, 0};
    vfSeqPush(mode == 0 ? result : classes, &c, hMem);
  }
  vfFree(&acc, hMem);
  if (mode == 0) return;
  const int32_t nc = classes->total;
  if (nc == 0) return;
  uint8_t* used = static_cast<uint8_t*>(vfAlloc(uint32_t(nc), hMem));
  int32_t* group = static_cast<int32_t*>(vfAlloc(sizeof(int32_t) * uint32_t(nc), hMem));
  if (used && group) {
    memset(used, 0, nc);
    // Each turn builds one group in a single forward sweep, seeded by the first unused class. A
    // class joins if it is near any member so far, so groups can chain and depend on the order of
    // the classes.
    for (;;) {
      int32_t members = 0;
      for (int32_t i = 0; i < nc; ++i) {
        if (used[i]) continue;
        const VmfbHaarHit* c = static_cast<const VmfbHaarHit*>(vfGetSeqElem(classes, i, nullptr));
        bool join = members == 0;
        for (int32_t g = 0; !join && g < members; ++g) {
          const VmfbHaarHit* m = static_cast<const VmfbHaarHit*>(vfGetSeqElem(classes, group[g], nullptr));
          const double dx = c->x - m->x, dy = c->y - m->y;
          // The limit is about two fifths of the mean width, in integer steps. Widths 50 and 53
          // give 51, then 102 / 5 = 20; a distance of 19.9 truncates to 19 and joins, 20 does not.
          join = static_cast<int32_t>(sqrt(dx * dx + dy * dy)) < (((m->width + c->width) / 2) * 2) / 5;
        }
        if (join) {
          used[i] = 1;
          group[members++] = i;
        }
      }
      if (members == 0) break;
      VmfbHaarHit out = {INT64_MAX, 0, 0, 0, 0, 0, 0};
      int64_t sx = 0, sy = 0, sw = 0, sh = 0, sn = 0;
      for (int32_t g = 0; g < members; ++g) {
        const VmfbHaarHit* m = static_cast<const VmfbHaarHit*>(vfGetSeqElem(classes, group[g], nullptr));
        // The merged hit takes its weakest member's confidence, while position and size are
        // weighted by neighbours.
        if (m->confidence < out.confidence) out.confidence = m->confidence;
        sx += int64_t(m->x) * m->neighbours;
        sy += int64_t(m->y) * m->neighbours;
        sw += int64_t(m->width) * m->neighbours;
        sh += int64_t(m->height) * m->neighbours;
        sn += m->neighbours;
      }
      // Truncated, unlike the class averages: x = 10 with 3 neighbours and x = 20 with 1 give 50 /
      // 4 = 12. sn cannot be 0, since every class kept has at least one hit.
      out.x = int32_t(sx / sn);
      out.y = int32_t(sy / sn);
      out.width = int32_t(sw / sn);
      out.height = int32_t(sh / sn);
      out.neighbours = int32_t(sn);
      if (!vfSeqPush(result, &out, hMem)) break;
    }
  }
  vfFree(&used, hMem);
  vfFree(&group, hMem);
}

}  // namespace

extern "C" {

int32_t vmfb_IsSameObject(const void* pa, const void* pb, void*) {
  const VmfbHaarHit* a = static_cast<const VmfbHaarHit*>(pa);
  const VmfbHaarHit* b = static_cast<const VmfbHaarHit*>(pb);
  // The tolerance comes from the first argument's width, so argument order matters: for widths 50
  // and 60 set 11 columns apart, d is 10 one way and 12 the other. Heights are not compared.
  const int32_t d = RoundPos(0.2 * a->width);
  return abs(b->x - a->x) <= d && abs(b->y - a->y) <= d && b->width <= RoundPos(1.2 * a->width) &&
         RoundPos(1.2 * b->width) >= a->width;
}

// Returns null for refused arguments or an image too small, and an empty sequence when scratch
// memory fails or the callback cancels. The hits live in storage and are valid only as long as it
// is.
VfSeq* vmfb_vfHaarDetectObjects(MMemMgr hMem, const VfImage* img, const VfImage* mask,
                                VfHidCascade* cascade, VfMemStorage* storage, double factor,
                                int32_t mode, int32_t* found, VmfbProgress progress_cb,
                                void* cb_data, int32_t progress) {
  if (found) *found = 0;
  if (!img || !cascade || !storage || cascade->magic != VMFB_HID_MAGIC || mode < 0 || mode > 3)
    return nullptr;
  if (img->nSize != VF_IMAGE_TAG || !img->imageData || img->depth != 8 || img->nChannels != 1)
    return nullptr;
  // Written as a negation so that a NaN factor is refused too.
  if (!(factor > 1.0)) return nullptr;  // the scale loop only ends for a factor above 1
  const int32_t W = img->width, H = img->height;
  const int32_t bw = cascade->orig_width, bh = cascade->orig_height;
  const double L = double((W < H ? W : H) - 1) / bw;
  double s = 0, smallest = 0;
  int32_t k_scales = 0;
  // Mode 0 scans from the largest scale down, the others from the smallest up. With L = 4.95 and
  // factor 1.2, s climbs from 2 to 4.98 in five steps and is set back to 4.15; the inverted factor
  // then leads it down again.
  if (mode == 0) {
    s = 2.0;
    while (L > s) {
      s *= factor;
      ++k_scales;
    }
    s /= factor;
    factor = 1.0 / factor;
    smallest = 2.0;
  } else {
    s = smallest = mode == 1 ? 1.5 : 1.0;
  }
  // Bounds on scan rows and columns. The step is never under two pixels, so half the free
  // positions at the smallest scale is enough.
  const int32_t R = RoundPos((H - RoundPos(bh * smallest) - 2) * 0.5);
  const int32_t C = RoundPos((W - RoundPos(bw * smallest) - 2) * 0.5);
  // The unrounded margins are tested as well. With a 20-pixel window at scale 1, a side of 23
  // leaves a margin of 1 and is accepted, and 22 is refused.
  if ((H - RoundPos(bh * smallest) - 2) <= 0 || (W - RoundPos(bw * smallest) - 2) <= 0 || R <= 0 || C <= 0)
    return nullptr;

  Work w;
  w.hMem = hMem;
  w.temp = vfCreateChildMemStorage(storage, hMem);
  VfSeq* cands = w.temp ? vfCreateSeq(0, sizeof(VfSeq), sizeof(VmfbHaarHit), w.temp, hMem) : nullptr;
  VfSeq* classes = w.temp ? vfCreateSeq(0, sizeof(VfSeq), sizeof(VmfbHaarHit), w.temp, hMem) : nullptr;
  VfSeq* result = vfCreateSeq(0, sizeof(VfSeq), sizeof(VmfbHaarHit), storage, hMem);
  if (!cands || !classes || !result) return result;

  const int32_t Cg = (W - 8) / 4 + 2, Rg = (H - 12) / 6 + 2;
  const bool best = mode == 1 || mode == 2;
  const uint32_t hdr = (sizeof(VfImage) + 7) & ~7u;
  // Summed in 64 bits so that it can be held against VF_ALLOC_MAX before it is narrowed for the
  // manager. Each block added below needs its share here, including header and alignment slack.
  uint64_t budget = ((uint64_t(R) * C + 7) & ~7ull) + 2 * (hdr + (uint64_t(W + 1) * (H + 1) * 4 + 7));
  if (mode != 0) budget += uint64_t(W) * H * 12 + 16;
  else budget += 2 * hdr + uint64_t(vfImageRowStep(Cg - 1, 8, 1)) * (Rg - 1) + uint64_t(Cg) * Rg * 4 + 16;
  if (budget > VF_ALLOC_MAX) return result;
  w.mgr = TWISTKIT_vfCreateMemManager(static_cast<int32_t>(budget), hMem);
  if (!w.mgr) return result;
  w.sum = vfCreateImage({W + 1, H + 1}, 32 | VF_DEPTH_SIGN, 1, w.mgr);
  w.sqsum = vfCreateImage({W + 1, H + 1}, 32 | VF_DEPTH_SIGN, 1, w.mgr);
  w.pass_map = static_cast<uint8_t*>(TWISTKIT_vfAllocMem(uint32_t(R) * C, w.mgr));
  if (!w.sum || !w.sqsum || !w.pass_map) return result;
  if (best) {
    w.best_stage = static_cast<int32_t*>(TWISTKIT_vfAllocMem(uint32_t(W) * H * 4, w.mgr));
    w.best_size = static_cast<int32_t*>(TWISTKIT_vfAllocMem(uint32_t(W) * H * 8, w.mgr));
    if (!w.best_stage || !w.best_size) return result;
    memset(w.best_stage, 0, size_t(W) * H * 4);
    memset(w.best_size, 0, size_t(W) * H * 8);
  }
  vfIntegral(img, w.sum, w.sqsum);
  FaceTests ft = {};
  ft.mean = uint32_t(Sum32(w.sum, W, H)) / uint32_t(W * H);
  if (mode == 0) {
    w.grid = vfCreateImage({Cg - 1, Rg - 1}, 8, 1, w.mgr);
    w.grid_sum = vfCreateImage({Cg, Rg}, 32 | VF_DEPTH_SIGN, 1, w.mgr);
    if (!w.grid || !w.grid_sum) return result;
    for (int32_t r = 0; 6 * r < H - 12; ++r)
      for (int32_t c = 0; 4 * c + 8 < W; ++c) {
        const int32_t x0 = 4 * c, y0 = 6 * r;
        const int32_t V = BoxSum(w.sum, x0, y0, 8, 12) - 3 * BoxSum(w.sum, x0, y0 + 4, 8, 4);
        // V is the outer two bands of an 8 x 12 box minus twice the middle band, so it is positive
        // where the middle is darker. It stays within 16320 either way, so the shift keeps its
        // sign, and the cell becomes V / 64: bands of 200, 100, 200 give V = 6400 and a cell of
        // 100.
        const int32_t U = static_cast<int32_t>(static_cast<uint32_t>(V) << 16);
        if (U > 0) w.grid->imageData[r * w.grid->widthStep + c] = uint8_t((U >> 22) > 255 ? 255 : (U >> 22));
      }
    vfIntegral(w.grid, w.grid_sum, nullptr);
  }

  const int32_t saved_count = cascade->count;
  // In mode 0 only the second pass pushes candidates, so a cascade needs more than two stages to
  // yield any there.
  const bool two_passes = saved_count > 2;
  const int32_t pass0_stages = two_passes ? 2 : saved_count;
  const int32_t hit_step = 3;  // a face-search hit skips the next two columns
  // The face search's cell tests run four columns at a time where the integral's
  // sums cannot leave 31 bits.
  const bool batched = mode == 0 && !rt31::KernelsPortable() && int64_t(W) * H * 255 * 9 < (int64_t{1} << 31);
  bool retried = false, stop = false, called_back = false;
  int32_t n_scales = 0;
  auto note_best = [&](int32_t x, int32_t y, int32_t res, int32_t ww, int32_t wh) {
    // Results are minus the rejecting stage, so lower means further. Ties keep the earlier entry,
    // and a rejection at stage 0 is never recorded.
    if (!best || res >= w.best_stage[y * W + x]) return;
    w.best_stage[y * W + x] = res;
    w.best_size[2 * (y * W + x)] = ww;
    w.best_size[2 * (y * W + x) + 1] = wh;
  };
  while (!stop) {
    if (mode == 0) {
      ++n_scales;
      // Asks once, about two thirds of the way through the planned scales. Leaving here is
      // possible without restoring the cascade, because its stage count is not lowered at this
      // point.
      if (!called_back && 3 * n_scales >= 2 * k_scales) {
        called_back = true;
        if (progress_cb && progress_cb(progress / 4, 0, cb_data)) {
          vfClearSeq(result);
          return result;
        }
      }
    }
    // Scan step in 1/1024 pixel: the scale itself, but at least two pixels.
    const int32_t t = static_cast<int32_t>((s > 2.0 ? s : 2.0) * 1024);
    const int32_t ww = RoundPos(bw * s), wh = RoundPos(bh * s);
    // Counts positions whose window stays inside the image. For H = 100, wh = 48 and t = 2457
    // there are 21 rows, the last at y = 48. A window larger than the image gives no positive
    // count and the scale is skipped.
    int32_t rows = ((H - wh) * 1024 - t / 2) / t, cols = ((W - ww) * 1024 - t / 2) / t;
    // The map has room for R rows of C entries only.
    if (rows > R) rows = R;
    if (cols > C) cols = C;
    if (rows > 0 && cols > 0) {
      // Must come before real_height is read. Mode 0 sets up stages from 2 on, as its fixed tests
      // replace the earlier ones.
      vmfb_vfSetImagesForHidCascade(cascade, w.sum, w.sqsum, s, mode == 0 ? 2 : 0);
      if (mode == 0) {
        const int32_t g = cascade->real_height;
        ft.a3 = 3 * g / 20;
        ft.a8 = 8 * g / 20;
        ft.a15 = 15 * g / 40;
        ft.a23 = 23 * g / 40;
        ft.ac = ft.a23 + ft.a15 - ft.a3;
        ft.ad = 2 * ft.a8 - ft.a3;
        ft.b3 = 3 * g / 20;
        ft.b7 = 7 * g / 10;
      }
      // Positions stand for other pixels at each scale, so old marks must go.
      memset(w.pass_map, 0, size_t(R) * C);
      cascade->count = pass0_stages;
      bool push_failed = false;
      for (int32_t pass = 0; pass < (two_passes ? 2 : 1) && !push_failed; ++pass) {
        if (pass == 1) cascade->count = saved_count;
        for (int32_t i = 0; i < rows && !push_failed; ++i) {
          const int32_t y1024 = 512 + i * t, y = y1024 >> 10;
          uint8_t* map = w.pass_map + int64_t(i) * C;
          if (mode != 0) {
            // Both passes step by one column whatever a window gives, so the cascade
            // runs on runs of the row's windows at once: every column in the first
            // pass, the columns it marked in the second.
            int32_t cs[kRowRun], xs[kRowRun], res[kRowRun];
            for (int32_t c0 = 0; c0 < cols;) {
              int32_t n = 0;
              for (; c0 < cols && n < kRowRun; ++c0) {
                if (pass == 1 && !map[c0]) continue;
                cs[n] = c0;
                xs[n++] = static_cast<int32_t>((int64_t(c0) * t + 512) >> 10);
              }
              // The second pass resumes at the stage where the first ended. A result of 0 or below
              // is a rejection, with -1 also standing for a window too flat to normalise.
              vmfb_RunHidCascadeRow(cascade, xs, n, y, pass == 0 ? 0 : pass0_stages, res);
              for (int32_t k = 0; k < n; ++k) {
                if (res[k] <= 0) {
                  note_best(xs[k], y, res[k], ww, wh);
                } else if (pass == 0 && two_passes) {
                  map[cs[k]] = 255;
                } else {
                  const VmfbHaarHit hit = {0, xs[k], y, ww, wh, 0, 0};
                  if (!vfSeqPush(cands, &hit, hMem)) push_failed = true;
                }
              }
            }
            continue;
          }
          // The face search: fixed tests on the first pass, the cascade's margins on the second.
          CellBatch batch = {&ft, &w, y, t, cols, -kCellLanes, 0};
          int32_t step = 1;
          int64_t x1024 = 0;
          for (int32_t c = 0; c < cols; c += step, x1024 += int64_t(t) * step) {
            const int32_t x = static_cast<int32_t>((x1024 + 512) >> 10);
            if (pass == 1) {
              step = 1;
              if (!map[c]) continue;
              int64_t conf = 0;
              const int32_t res = vmfb_RunHidCascadeMargin(cascade, x, y, pass0_stages, &conf);
              if (res > 0) {
                const VmfbHaarHit hit = {conf, x, y, ww, wh, 0, 0};
                if (!vfSeqPush(cands, &hit, hMem)) push_failed = true;
              } else {
                note_best(x, y, res, ww, wh);
              }
              continue;
            }
            if (mask) {
              // The mask is read at half the image's resolution, at the window's centre: x = 40
              // with ww = 48 reads column 12 + 20 = 32. Zero entries and points beyond the mask
              // skip the window.
              const int32_t mx = (ww >> 2) + static_cast<int32_t>((x1024 + 512) >> 11);
              const int32_t my = (wh >> 2) + (y1024 >> 11);
              if (mx >= mask->width || my >= mask->height ||
                  !mask->imageData[int64_t(my) * mask->widthStep + mx])
                continue;  // keeps the step of the last decision
            }
            if (!(batched ? batch.Cells(c) : ft.Cells(w, x, y)) || !ft.Grid(w, x, y)) {
              step = 1;
              continue;
            }
            map[c] = 255;
            step = hit_step;
          }
        }
      }
      // Also needed when a failed push ends the first pass early, with the count still lowered.
      cascade->count = saved_count;
      if (push_failed) break;
    }
    s *= factor;
    if (mode != 0) {
      if (s > L) {
        // An empty first sweep earns one more with finer steps of 1.1; retried keeps it to one.
        if (mode == 1 && cands->total == 0 && !retried) {
          retried = true;
          s = 1.5;
          factor = 1.1;
        } else {
          stop = true;
        }
      }
    } else if (s < 2.0) {
      if (cands->total == 0 && !retried) {
        retried = true;
        // Climbs back to the largest scale below L, then descends by 0.909, roughly 1 / 1.1.
        s = 2.0;
        while (L > s) s *= 1.1;
        s /= 1.1;
        factor = 0.909;
      } else {
        stop = true;
      }
    }
  }
  cascade->count = saved_count;

  if (cands->total > 0) {
    // Set only for windows that passed the whole cascade; fallback hits leave it 0.
    if (found) *found = 1;
  } else if (best) {
    int32_t m = 0;
    // Finds the furthest stage reached anywhere. If m stays 0 there is nothing to fall back on;
    // otherwise every pixel that ties at m becomes a candidate for grouping.
    for (int32_t i = 0; i < W * H; ++i) m = w.best_stage[i] < m ? w.best_stage[i] : m;
    if (m < 0) {
      bool ok = true;
      for (int32_t y = 0; y < H && ok; ++y)
        for (int32_t x = 0; x < W && ok; ++x)
          if (w.best_stage[y * W + x] == m) {
            const VmfbHaarHit hit = {0, x, y, w.best_size[2 * (y * W + x)], w.best_size[2 * (y * W + x) + 1], 0, 0};
            ok = vfSeqPush(cands, &hit, hMem) != nullptr;
          }
    }
  }
  if (cands->total > 0) GroupHits(hMem, cands, classes, result, mode);
  return result;
}

// rects needs room for two rectangles of four values. The return is their count, negated when they
// come from the fallback, and 0 when there are none.
int32_t vmfb_SearchHaarObjects(MMemMgr hMem, const VfImage* img, const VfImage* mask,
                               VfHidCascade* cascade, int32_t* rects, int32_t mode) {
  if (!rects) return 0;
  VfMemStorage* st = vfCreateMemStorage(0, hMem);
  if (!st) return 0;
  vfClearMemStorage(st, hMem);
  static const double kFactors[4] = {1.5, 1.3, 1.3, 1.3};
  // Mode 4 has a factor here, but the detector refuses it and the count stays 0.
  const double factor = (mode >= 1 && mode <= 4) ? kFactors[mode - 1] : 1.2;
  int32_t count = 0, found = 0;
  if (cascade) {
    VfSeq* res = vmfb_vfHaarDetectObjects(hMem, img, mask, cascade, st, factor, mode, &found,
                                          nullptr, nullptr, 0);
    if (res && res->total > 0) {
      const VmfbHaarHit* slot[2] = {nullptr, nullptr};
      for (int32_t i = 0; i < res->total; ++i) {
        const VmfbHaarHit* h = static_cast<const VmfbHaarHit*>(vfGetSeqElem(res, i, nullptr));
        if (mode == 0) {
          // The strict comparison keeps the earlier hit on ties, here and for neighbours below.
          if (!slot[0] || h->confidence > slot[0]->confidence) slot[0] = h;
        } else if (!slot[0] || h->neighbours > slot[0]->neighbours) {
          // The old best moves down to second place: neighbours of 4, 7, 5 end with 7 and 5 in the
          // slots.
          slot[1] = slot[0];
          slot[0] = h;
        } else if (!slot[1] || h->neighbours > slot[1]->neighbours) {
          slot[1] = h;
        }
      }
      for (const VmfbHaarHit* h : slot) {
        if (!h) continue;
        // Copied out now, because the slots point into storage that is released before returning.
        int32_t* r = rects + 4 * count++;
        r[0] = h->x;
        r[1] = h->y;
        r[2] = h->x + h->width;
        r[3] = h->y + h->height;
      }
      if (!found) count = -count;
    }
  }
  vfReleaseMemStorage(&st, hMem);
  return count;
}

}  // extern "C"
