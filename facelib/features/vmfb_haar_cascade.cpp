// Feature Haar cascade: loading of the stored byte form, per-scale binding and the
// fixed-point evaluation of one window.
#include <math.h>
#include <string.h>

#include <initializer_list>

#include "rt31_kernel_mode.h"
#include "vmfb_haar.h"
#include "vmfb_haar_neon.h"

namespace {

using vmfb::kStagePassBias;

// Size of the run-time records in the 32-bit layout the declared size is given in.
constexpr uint32_t kDeclaredHeader = 160, kDeclaredStage = 24, kDeclaredClassifier = 144;

// Cursor over the stored bytes, which may sit at any alignment. It holds no end position, so the
// caller must supply a complete record set.
struct Reader {
  const uint8_t* p;
  uint8_t u8() { return *p++; }
  uint32_t u32() {
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    return v;
  }
  // Two separate statements fix the read order, low word first; inside one expression the order of
  // the two calls would be unspecified.
  int64_t i64() {
    const uint64_t lo = u32();
    const uint64_t hi = u32();
    return static_cast<int64_t>(lo | hi << 32);
  }
};

constexpr size_t Align8(size_t v) { return (v + 7) & ~size_t(7); }

inline int32_t RoundPos(double v) { return static_cast<int32_t>(v + 0.5); }

// The row step counts bytes while x counts 32-bit elements, so x is added only after the cast.
int32_t* SumAt(const VfMat& m, int32_t x, int32_t y) {
  return reinterpret_cast<int32_t*>(m.data + int64_t(y) * m.step) + x;
}

// Returns 1 when the stages from `first` on all pass, or -s when stage s rejects. Failing stage 0
// therefore yields 0, and -1 means either stage 1 rejected or the window could not be evaluated.
template <bool kMargin>
int32_t Run(VfHidCascade* c, int32_t x, int32_t y, int32_t first, int64_t* confidence) {
  if (!c || c->magic != VMFB_HID_MAGIC || !c->p0) return -1;
  // Corner pointers are bound for a window at (0,0), so one element offset moves them all. With a
  // step of 1280 bytes, window (5,2) gives 2 * 320 + 5 = 645.
  const int32_t j = y * (c->sum.step / 4) + x;
  int32_t sigma;
  if (!vmfb::WindowSigma(c, x, y, &sigma)) return -1;
  int64_t least = INT64_MAX;
  if (first >= c->count) {
    if (kMargin) *confidence = least;
    return 1;
  }
  for (int32_t s = first; s < c->count; ++s) {
    const VfHidStage& st = c->stages[s];
    int64_t sum = 0;
    for (int32_t k = 0; k < st.count; ++k) {
      const VfHidClassifier& cl = st.classifier[k];
      const VfHidFeature& f = *cl.feature;
      // Unsigned arithmetic lets integral-image values wrap modulo 2^32; the differences still
      // give the right rectangle sum as long as that sum itself fits.
      auto rect = [j](const VfHidFeatureRect& r) {
        return uint32_t(r.p0[j]) - uint32_t(r.p1[j]) - uint32_t(r.p2[j]) + uint32_t(r.p3[j]);
      };
      uint32_t v = uint32_t(f.rect[1].weight) * rect(f.rect[1]) + uint32_t(f.rect[0].weight) * rect(f.rect[0]);
      // `two_rects` skips the third-rectangle test for a whole stage; otherwise a null p0, set
      // during binding, marks the rectangle as absent.
      if (!st.two_rects && f.rect[2].p0) v += uint32_t(f.rect[2].weight) * rect(f.rect[2]);
      // The Q31 threshold scales with the window's sigma, so contrast is normalised here and not
      // in the pixels: 0x40000000 (0.5) with sigma 100 gives 50. A feature equal to T takes the
      // right leaf.
      const int32_t T = static_cast<int32_t>((int64_t(cl.threshold[0]) * sigma) >> 31);
      sum += static_cast<int32_t>(v) < T ? cl.leaf[0] : cl.leaf[1];
    }
    // The bias is applied on opposite sides of the threshold: subtracted here, added in the plain
    // variant. The two instantiations can thus disagree on sums close to the threshold.
    if (kMargin) {
      const int64_t margin = sum - st.threshold;
      if (margin < -kStagePassBias) return -s;
      if (margin < least) least = margin;
    } else if (sum < st.threshold + kStagePassBias) {
      return -s;
    }
  }
  // Written only on success; after a rejection the caller's value is unchanged.
  if (kMargin) *confidence = least;
  return 1;
}

}  // namespace

extern "C" {

uint32_t vmfb_vfSqrt64(uint32_t low, uint32_t high) {
  // The bitwise method is exact below 2^60, where the tuned form takes over; above,
  // its 32-bit remainder can leave the root a little small, and it runs as it is.
  if (high < (1u << 28) && !rt31::KernelsPortable()) return vmfb_neon::Sqrt64(uint64_t(high) << 32 | low);
  // Each step brings down two bits and tries (2r+1)^2 - (2r)^2 = 4r+1. For 10 (binary 10 10), the
  // first pair leaves root 1, rem 1; the second makes rem 6 against trial 5, giving root 3, the
  // floor.
  uint32_t root = 0, rem = 0;
  for (const uint32_t word : {high, low}) {
    for (int shift = 30; shift >= 0; shift -= 2) {
      rem = (rem << 2) | ((word >> shift) & 3);
      const uint32_t trial = (root << 2) | 1;
      root <<= 1;
      if (rem >= trial) {
        rem -= trial;
        root |= 1;
      }
    }
  }
  return root;
}

// Copies everything out of `stored` into one block, so the input need not outlive the call. The
// result has no image pointers yet, and evaluation returns -1 until vmfb_vfSetImagesForHidCascade
// binds it.
VfHidCascade* vmfb_LoadHidCascade(MMemMgr hMem, const uint8_t* stored) {
  if (!stored) return nullptr;
  // First pass: check every record and count what the run-time block must hold.
  Reader r{stored};
  const uint32_t declared = r.u32();
  const int32_t stages = r.u8(), ww = r.u8(), wh = r.u8();
  // Binding measures variance over the window less one pixel per side, so a side below 3 would
  // leave nothing.
  if (stages < 1 || ww < 3 || wh < 3) return nullptr;
  uint32_t classifiers = 0;
  for (int32_t s = 0; s < stages; ++s) {
    const uint32_t n = r.u32();
    r.i64();
    // With at most 255 stages, this cap also keeps the classifier total and the declared-size
    // product within 32 bits.
    if (n > 0x10000) return nullptr;
    for (uint32_t k = 0; k < n; ++k) {
      // Skips two leaves, two child bytes, the threshold and the flag, stopping at the rectangle
      // count.
      r.p += 16 + 2 + 4 + 1;
      const int32_t nr = r.u8();
      if (nr != 2 && nr != 3) return nullptr;
      for (int32_t q = 0; q < nr; ++q) {
        r.u8();
        const int32_t x = r.u8(), y = r.u8(), w = r.u8(), h = r.u8();
        // Zero widths must be refused because binding reads a zero width in rect[2] as "no third
        // rectangle".
        if (w < 1 || h < 1 || x + w > ww || y + h > wh) return nullptr;
      }
    }
    classifiers += n;
  }
  // The declared size is the block the records need in the compact 32-bit layout; a
  // smaller one cannot describe these records.
  if (declared < kDeclaredHeader + kDeclaredStage * uint32_t(stages) + kDeclaredClassifier * classifiers)
    return nullptr;
  const size_t header = Align8(sizeof(VfHidCascade));
  // The sum must match, term by term, the order and sizes by which `p` advances below. Four words
  // are reserved per classifier although three are used.
  const size_t total = header + Align8(sizeof(VfHidStage) * stages) +
                       Align8(sizeof(VfHidClassifier) * classifiers) + Align8(sizeof(VfHidNode) * classifiers) +
                       Align8(sizeof(VfHidFeature) * classifiers) + 2 * sizeof(int64_t) * classifiers +
                       4 * sizeof(int32_t) * classifiers;
  if (total > VF_ALLOC_MAX) return nullptr;
  uint8_t* block = static_cast<uint8_t*>(vfAlloc(static_cast<uint32_t>(total), hMem));
  if (!block) return nullptr;
  // Zeroing is relied on later: a two-rectangle node keeps rect[2].width at 0, and p0 stays null
  // until binding.
  memset(block, 0, total);
  VfHidCascade* c = reinterpret_cast<VfHidCascade*>(block);
  c->magic = VMFB_HID_MAGIC;
  c->count = stages;
  c->is_stump = 1;
  c->has_tilted = 0;
  c->orig_width = c->real_width = ww;
  c->orig_height = c->real_height = wh;
  c->scale = 1.0;
  uint8_t* p = block + header;
  c->stages = reinterpret_cast<VfHidStage*>(p);
  p += Align8(sizeof(VfHidStage) * stages);
  VfHidClassifier* cls = reinterpret_cast<VfHidClassifier*>(p);
  p += Align8(sizeof(VfHidClassifier) * classifiers);
  VfHidNode* nodes = reinterpret_cast<VfHidNode*>(p);
  p += Align8(sizeof(VfHidNode) * classifiers);
  VfHidFeature* feats = reinterpret_cast<VfHidFeature*>(p);
  p += Align8(sizeof(VfHidFeature) * classifiers);
  int64_t* leaves = reinterpret_cast<int64_t*>(p);
  p += 2 * sizeof(int64_t) * classifiers;
  int32_t* words = reinterpret_cast<int32_t*>(p);
  // Restarts after the 4-byte size and three header bytes. This pass repeats no checks, so it must
  // parse exactly as the first did.
  r.p = stored + 7;
  for (int32_t s = 0; s < stages; ++s) {
    VfHidStage& st = c->stages[s];
    st.count = static_cast<int32_t>(r.u32());
    st.threshold = r.i64();
    st.classifier = cls;
    // Starts true for a non-empty stage and is cleared by any classifier with three rectangles.
    st.two_rects = st.count > 0 ? 1 : 0;
    for (int32_t k = 0; k < st.count; ++k) {
      VfHidClassifier& cl = *cls++;
      cl.count = 1;
      cl.leaf = leaves;
      leaves += 2;
      cl.leaf[0] = r.i64();
      cl.leaf[1] = r.i64();
      cl.left = words++;
      cl.right = words++;
      cl.threshold = words++;
      words++;  // keeps the word arrays 8-byte aligned
      cl.left[0] = r.u8();
      cl.right[0] = r.u8();
      cl.threshold[0] = static_cast<int32_t>(r.u32());
      cl.node = nodes++;
      cl.feature = feats++;
      cl.node->flag = r.u8();
      const int32_t nr = r.u8();
      if (nr != 2) st.two_rects = 0;
      for (int32_t q = 0; q < nr; ++q) {
        VfHidNodeRect& rc = cl.node->rect[q];
        rc.weight = r.u8();
        rc.x = r.u8();
        rc.y = r.u8();
        rc.width = r.u8();
        rc.height = r.u8();
      }
    }
  }
  return c;
}

// One vfFree is enough, since every table lies inside the cascade's own block.
void vmfb_vfReleaseHidHaarClassifierCascade(VfHidCascade** cascade, MMemMgr hMem) {
  if (!cascade || !*cascade || (*cascade)->magic != VMFB_HID_MAGIC) return;
  vfFree(cascade, hMem);
}

// All checks precede the first write, so a refused call keeps the earlier binding. Pixel data is
// referenced, not copied, and must outlive evaluation. Stages before `first` keep their old
// feature pointers.
void vmfb_vfSetImagesForHidCascade(VfHidCascade* c, const void* sum, const void* sqsum,
                                   double scale, int32_t first) {
  if (!c || c->magic != VMFB_HID_MAGIC || scale <= 0 || !sum || !sqsum) return;
  VfMat hs, hq;
  const VfMat* ms = vfGetMat(sum, &hs, nullptr);
  const VfMat* mq = vfGetMat(sqsum, &hq, nullptr);
  if (!ms || !mq || (ms->type & VF_MAT_TYPE_MASK) != 3 || (mq->type & VF_MAT_TYPE_MASK) != 3) return;
  // The variance window is inset by one scaled pixel: a 24-wide cascade at scale 1.5 gets o = 2
  // and ew = 33, while real_width is 36.
  const int32_t o = RoundPos(scale);
  const int32_t ew = RoundPos((c->orig_width - 2) * scale), eh = RoundPos((c->orig_height - 2) * scale);
  if (ew < 1 || eh < 1 || o + ew >= ms->cols || o + eh >= ms->rows) return;
  c->sum = *ms;
  c->tilted = *ms;
  c->sqsum = *mq;
  if (c->sum.step == 0) c->sum.step = c->sum.cols * 4;
  if (c->sqsum.step == 0) c->sqsum.step = c->sqsum.cols * 4;
  c->tilted.step = c->sum.step;
  c->scale = scale;
  c->real_width = RoundPos(c->orig_width * scale);
  c->real_height = RoundPos(c->orig_height * scale);
  c->window_area = int64_t(ew) * eh;
  c->p0 = SumAt(c->sum, o, o);
  c->p1 = SumAt(c->sum, o + ew, o);
  c->p2 = SumAt(c->sum, o, o + eh);
  c->p3 = SumAt(c->sum, o + ew, o + eh);
  c->pq0 = SumAt(c->sqsum, o, o);
  c->pq1 = SumAt(c->sqsum, o + ew, o);
  c->pq2 = SumAt(c->sqsum, o, o + eh);
  c->pq3 = SumAt(c->sqsum, o + ew, o + eh);
  // Q10 scale for the feature corners: 1.5 becomes 1536, and x = 5 maps to (7680 + 512) >> 10 = 8.
  const int32_t k = static_cast<int32_t>(scale * 1024);
  // 2^62 over the area; shifting by 42 with a rounding half leaves Q20. An area of 484 gives w2 =
  // 4333.
  const uint64_t inv = static_cast<uint64_t>(4611686018427387904.0 / double(c->window_area));
  const int32_t w2 = static_cast<int32_t>((2 * inv + (uint64_t(1) << 41)) >> 42);
  const int32_t w3 = static_cast<int32_t>((3 * inv + (uint64_t(1) << 41)) >> 42);
  for (int32_t s = first < 0 ? 0 : first; s < c->count; ++s) {
    const VfHidStage& st = c->stages[s];
    for (int32_t n = 0; n < st.count; ++n) {
      const VfHidNode& node = *st.classifier[n].node;
      VfHidFeature& f = *st.classifier[n].feature;
      const int32_t nr = node.rect[2].width ? 3 : 2;
      int64_t acc = 0, area0 = 1;
      for (int32_t q = 0; q < nr; ++q) {
        const VfHidNodeRect& rc = node.rect[q];
        const int32_t x = (rc.x * k + 512) >> 10, y = (rc.y * k + 512) >> 10;
        const int32_t w = (rc.width * k + 512) >> 10, h = (rc.height * k + 512) >> 10;
        VfHidFeatureRect& fr = f.rect[q];
        fr.p0 = SumAt(c->sum, x, y);
        fr.p1 = SumAt(c->sum, x + w, y);
        fr.p2 = SumAt(c->sum, x, y + h);
        fr.p3 = SumAt(c->sum, x + w, y + h);
        if (q == 0) {
          area0 = int64_t(w) * h;
        } else {
          fr.weight = rc.weight == 2 ? w2 : w3;
          acc += int64_t(fr.weight) * w * h;
        }
      }
      // The first weight is derived, not read, so that the weighted areas cancel after rounding
      // and a flat region scores near zero. With area0 = 100 and acc = 216650 it is -2166.
      f.rect[0].weight = area0 > 0 ? static_cast<int32_t>(((area0 >> 1) - acc) / area0) : 0;
      if (nr == 2) f.rect[2].p0 = nullptr;
    }
  }
}

int32_t vmfb_vfRunHidCascade(VfHidCascade* cascade, int32_t x, int32_t y, int32_t first) {
  return Run<false>(cascade, x, y, first, nullptr);
}

void vmfb_RunHidCascadeRow(VfHidCascade* cascade, const int32_t* xs, int32_t n, int32_t y,
                           int32_t first, int32_t* results) {
  // An unusable cascade falls through to the loop, where Run stores -1 for each window.
  if (cascade && cascade->magic == VMFB_HID_MAGIC && cascade->p0 && !rt31::KernelsPortable()) {
    vmfb_neon::HidCascadeRow(cascade, xs, n, y, first, results);
    return;
  }
  for (int32_t k = 0; k < n; ++k) results[k] = Run<false>(cascade, xs[k], y, first, nullptr);
}

int32_t vmfb_RunHidCascadeMargin(VfHidCascade* cascade, int32_t x, int32_t y, int32_t first,
                                 int64_t* confidence) {
  int64_t unused;
  return Run<true>(cascade, x, y, first, confidence ? confidence : &unused);
}

}  // extern "C"
