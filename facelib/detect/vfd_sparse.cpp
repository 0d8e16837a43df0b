// Loading, preparation and evaluation of sparse cascades.
#include "vfd_sparse.h"

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "rt31_kernel_mode.h"
#include "vfd_cascade.h"
#include "vfd_sparse_neon.h"

namespace {

// Assembled byte by byte, low byte first, so p needs no alignment and the result doesn't depend on
// the host's byte order.
inline int32_t Rd32(const uint8_t* p) {
  return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                   (uint32_t)p[3] << 24);
}
// The 16 bits are reinterpreted as signed: bytes FF FF give -1, so table entries can lower a stage
// sum.
inline int16_t Rd16(const uint8_t* p) { return (int16_t)(uint16_t)(p[0] | p[1] << 8); }

// A stage is a 24-byte header (count, threshold, four kind counts), its point words, then 8 bytes
// of binning and 96 bytes of table per classifier. A mirrored model ends at the words. With 10
// classifiers and 15 words that is 24 + 60 + 80 + 960 = 1124 bytes, or 84 when mirrored.
int32_t StoredStageBytes(const uint8_t* p, bool mirror) {
  int32_t kinds[4];
  for (int k = 0; k < 4; k++) kinds[k] = Rd32(p + 8 + 4 * k);
  int32_t n = Rd32(p);
  return 24 + 4 * vfSparsePointWords(kinds) + (mirror ? 0 : 8 * n + 96 * n);
}

// Point i of a classifier: word i/2, low half first.
template <bool kWide>
inline uint32_t OffsetOf(const uint32_t* off, int32_t point) {
  if (kWide) return off[point];
  return (off[point >> 1] >> (16 * (point & 1))) & 0xFFFFu;
}

// Classifiers are stored in order of kind, and one of kind m has m added points followed by m
// subtracted ones. The offsets therefore have no index of their own: off has to advance by exactly
// the size of each classifier, in the same order in which Prepare wrote them.
template <bool kWide>
int32_t SparseStageSum(const VfSparseStage* st, const uint32_t* off, int32_t n,
                       const uint8_t* base) {
  int32_t sum = 0, idx = 0;
  const uint8_t* pairs = st->binning;
  const uint8_t* tables = st->tables;
  for (int m = 1; m <= VF_SPARSE_KINDS; m++) {
    for (int32_t c = 0; c < st->kinds[m - 1]; c++, idx++) {
      int32_t f = 0;
      for (int pt = 0; pt < m; pt++) f += base[OffsetOf<kWide>(off, pt)];
      for (int pt = m; pt < 2 * m; pt++) f -= base[OffsetOf<kWide>(off, pt)];
      // A classifier has 2m points: 2m entries in the wide form, m words when two points share a
      // word.
      off += kWide ? 2 * m : m;
      int32_t bin = vfBinOf(Rd32(pairs + 8 * idx), Rd32(pairs + 8 * idx + 4), n, f);
      // Each table is 48 signed 16-bit entries, hence the stride of 96 bytes.
      sum += Rd16(tables + 96 * idx + 2 * bin);
    }
  }
  return sum;
}

// o counts 16-bit elements, not bytes. memcpy avoids an aliasing or misaligned read through a byte
// pointer.
inline uint32_t U16(const uint8_t* corner, int32_t o) {
  uint16_t v;
  memcpy(&v, corner + 2 * (ptrdiff_t)o, sizeof v);
  return v;
}

// Inner-window sum in two halves of the window so that each stays below 2^16.
int32_t HalvedSum(uint8_t* const* cn, int32_t o, int32_t m) {
  // The sum image holds values modulo 2^16, so the mask restores the true half sum as long as that
  // is below 65536. For example 10 - 65500 = -65490, which masks to 46. One mask over the whole
  // window would lose a carry for larger sums.
  uint32_t top = (U16(cn[0], o) - U16(cn[1], o) - U16(cn[0], m) + U16(cn[1], m)) & 0xFFFFu;
  // Row m is the lower edge of the top half and the upper edge of this one, so its terms return
  // with opposite signs. Corners 2 and 3 already point at the window's last row and take o.
  uint32_t bottom = (U16(cn[0], m) - U16(cn[1], m) - U16(cn[2], o) + U16(cn[3], o)) & 0xFFFFu;
  return (int32_t)(top + bottom);
}

// Writes the normalising factor of each record, which the classifier runs later pass to the
// binning. A position packs x in its low pitch_shift bits and y above them, so it doubles as an
// index into a sum image with a pitch of 2^pitch_shift elements.
void InvVar(VfSparseCascade* c, int32_t j, VfWindowRecord* rec, int32_t count, int pitch_shift) {
  const bool wide = (c->sqsum.type & 31) == 6;
  const int64_t A = c->inner_areas[j];
  const int32_t mask = (1 << pitch_shift) - 1;
  for (int32_t i = 0; i < count; i++) {
    const int32_t o = rec[i].position;
    const int32_t m = o + (c->height / 2) * (1 << pitch_shift);
    const int32_t s = HalvedSum(c->corners + 8, o, m);
    // The squared-sum image may have another pitch, so for a shift of 8 the position is taken
    // apart: 0x0305 is x = 5, y = 3 and becomes 5 + 3 * cols. With a shift of 10 it is used as it
    // is, which requires that image to be 1024 elements wide too.
    const int32_t o2 = pitch_shift == 10 ? o : (o & mask) + (o >> pitch_shift) * c->sqsum.cols;
    const uint64_t q = vfWindowSquaredSum(c->corners, o2, wide);
    // Area times sum of squares minus squared sum is the variance times the area squared, with no
    // division. Pixels 1 and 3 give 2 * 10 - 4 * 4 = 4, which is 2^2 times their variance of 1.
    // The products need 64 bits.
    const int64_t V = (int64_t)((uint64_t)A * q) - (int64_t)s * s;
    rec[i].factor = vfInverseDeviation(V);
  }
}

// Offset tables of a set of four level images: each level's plane start and pitch
// (level L reads image L & 3, planes Z = rows x pitch of image 0 apart).
struct LevelSet {
  // 64 entries cover each value of the 6-bit level field in a point code.
  int32_t start[64], pitch[64];
  explicit LevelSet(VfImage* const set[4]) {
    const int32_t Z = set[0]->height * set[0]->widthStep;
    // Starts are relative to the pixels of image 0, which the runs use as their base. The planes
    // must therefore lie in one block at equal distances, even where an image has a smaller pitch
    // of its own.
    for (int32_t L = 0; L < 64; L++) start[L] = L * Z, pitch[L] = set[L & 3]->widthStep;
  }
  // Point (x, y) of level L with side k = 2^L, in rotation r: row, column
  // (y, x), (W - x - k, y), (x, W - y - k), (W - y - k, W - x - k).
  void Offsets(uint32_t code, int32_t W, uint32_t o[4]) const {
    // A code holds x in bits 0-4, y in bits 5-9 and the level in bits 10-15. 0x0443 is x = 3, y =
    // 2, L = 1; with W = 24 the side is 2 and e = 22, so the four (row, column) pairs are (2, 3),
    // (19, 2), (3, 20) and (20, 19).
    const int32_t x = (int32_t)(code & 31), y = (int32_t)((code >> 5) & 31);
    const int32_t L = (int32_t)((code >> 10) & 63), e = W - (1 << L);
    const uint32_t b = (uint32_t)start[L], P = (uint32_t)pitch[L];
    o[0] = b + (uint32_t)y * P + (uint32_t)x;
    o[1] = b + (uint32_t)(e - x) * P + (uint32_t)y;
    o[2] = b + (uint32_t)x * P + (uint32_t)(e - y);
    o[3] = b + (uint32_t)(e - y) * P + (uint32_t)(e - x);
  }
};

// Fills set 1 (32-bit form when wide1, else 16-bit) from set1 and, with set2
// given, set 2 (16-bit form) from set2, reading each stored word once.
void Prepare(VfSparseCascade* c, VfImage* const set1[4], bool wide1, VfImage* const set2[4]) {
  // Without set2 the second table is built from set1 just to have valid images; the loop below
  // skips it.
  const LevelSet one(set1), two(set2 ? set2 : set1);
  const int32_t W = c->width;
  for (int32_t i = 0; i < c->count; i++) {
    VfSparseStage* st = &c->stages[i];
    const int32_t w = vfSparsePointWords(st->kinds);
    for (int32_t k = 0; k < w; k++) {
      const uint32_t word = (uint32_t)Rd32(st->words + 4 * k);
      uint32_t lo[4], hi[4];
      // The low half of a stored word is the earlier point. Both output forms keep that order,
      // which OffsetOf relies on.
      one.Offsets(word & 0xFFFFu, W, lo);
      one.Offsets(word >> 16, W, hi);
      for (int r = 0; r < 4; r++) {
        if (wide1) {
          st->off1[r][2 * k] = lo[r];
          st->off1[r][2 * k + 1] = hi[r];
        } else {
          // Only 16 bits of an offset survive here, so the packed form suits level sets whose
          // offsets all stay below 65536. Larger ones need the wide form.
          st->off1[r][k] = (lo[r] & 0xFFFFu) | (hi[r] << 16);
        }
      }
      if (!set2) continue;
      two.Offsets(word & 0xFFFFu, W, lo);
      two.Offsets(word >> 16, W, hi);
      for (int r = 0; r < 4; r++) st->off2[r][k] = (lo[r] & 0xFFFFu) | (hi[r] << 16);
    }
  }
}

// The cascade's sum images and level sets (set 2 left as it was when not given).
void Bind(VfSparseCascade* c, const VfImage* sum, const VfImage* sqsum, const VfImage* shortsum,
          VfImage* const set1[4], VfImage* const set2[4]) {
  fpvf_vfGetMat(sum, &c->sum, nullptr);
  fpvf_vfGetMat(sqsum, &c->sqsum, nullptr);
  fpvf_vfGetMat(shortsum, &c->shortsum, nullptr);
  for (int k = 0; k < 4; k++) {
    // Only the pointers are kept, so the level images must outlive the runs that use them.
    c->level1[k] = set1[k];
    if (set2) c->level2[k] = set2[k];
  }
}

// Returns 1 when the stages from first on all pass, otherwise minus the index of the failing
// stage; failing at stage 0 thus gives 0, so a pass is a result above 0. Set 2 is written in
// packed form only, so set2 goes with kWide = false.
template <bool kWide>
int32_t RunStages(VfSparseCascade* c, const uint8_t* base, int32_t n, int r, int32_t first,
                  bool set2, int32_t* total_out) {
  int32_t total = 0;
  for (int32_t i = first; i < c->count; i++) {
    const VfSparseStage* st = &c->stages[i];
    // Rejects without reading a pixel when the stage has no chance of passing.
    if (!vfSparseStageCanPass(st)) {
      *total_out = total;
      return -i;
    }
    const uint32_t* off = set2 ? st->off2[r] : st->off1[r];
    int32_t margin = SparseStageSum<kWide>(st, off, n, base) - st->threshold;
    // A sum equal to the threshold fails; it must exceed it by at least 1.
    if (margin < 1) {
      *total_out = total;
      return -i;
    }
    // Only passed stages add to the total, in units of 1024: a margin of 3000 adds 2.
    total += margin >> 10;
  }
  *total_out = total;
  return 1;
}

// The tuned form's record of one classifier (see VfSparseStep).
VfSparseStep StepOf(const uint8_t* pair, const uint8_t* table) {
  // The record starts out as a table lookup (last field 1), and each early return of s leaves it
  // so. It is replaced by a single comparison only where that gives the table's result for every
  // input.
  VfSparseStep s{Rd32(pair), Rd32(pair + 4), 0, 0, 0, 1};
  const int32_t low = Rd16(table), high = Rd16(table + 2 * (VF_BINS - 1));
  // k becomes the length of the leading run of equal entries. Five entries of -7 followed by 43 of
  // 9 give k = 5, low = -7, high = 9.
  int32_t k = 0;
  while (k < VF_BINS && Rd16(table + 2 * k) == low) k++;
  for (int32_t b = k; b < VF_BINS; b++)
    if (Rd16(table + 2 * b) != high) return s;  // not a step
  auto constant = [&](int32_t v) {
    s.threshold = INT32_MAX;  // v never exceeds it
    s.below = v;
    s.delta = 0;
    s.lookup = 0;
    return s;
  };
  if (k == VF_BINS || s.gain == 0) return constant(low);  // a gain of 0 keeps every v in bin 0
  // t = v >> 14 lies in [-2^17, 2^17); the bin (g t + 2^20) >> 21 must not wrap.
  const int64_t g = s.gain, t_lo = -(1 << 17), t_hi = (1 << 17) - 1;
  // The expression is linear in t, so checking the two ends covers the whole range. A gain of
  // 16384 stays a lookup: 16384 * 131071 fits in 32 bits, but adding 2^20 gives 2148515840, which
  // does not.
  const int64_t ends[2] = {t_lo, t_hi};
  for (int64_t t : ends) {
    const int64_t r = g * t + (1 << 20);
    if (g * t < INT32_MIN || g * t > INT32_MAX || r < INT32_MIN || r > INT32_MAX) return s;
  }
  // Clamped bin >= k (1 .. 47) <=> g t + 2^20 >= k 2^21 <=> g t >= D.
  const int64_t D = (int64_t)k * (1 << 21) - (1 << 20);
  int64_t edge;  // v > edge <=> t >= T (g > 0), v > edge <=> t > T (g < 0)
  int32_t above, below;
  if (g > 0) {
    // With g = 1000 and k = 1, D is 1048576 and T is 1049, so edge is 1049 * 16384 - 1 = 17186815.
    // The next v has t = 1049 and reaches 2097576, just past the 2097152 needed for bin 1, while t
    // = 1048 stops at 2096576.
    const int64_t T = (D + g - 1) / g;  // ceil(D / g), D > 0
    edge = T * (1 << 14) - 1;
    above = high;
    below = low;
  } else {
    // A falling gain swaps the sides: small v reach the high bins. With g = -1000 and k = 1, T is
    // -1049 and edge is -1048 * 16384 - 1 = -17170433, the largest v whose t is still -1049. Both
    // operands are made positive because integer division truncates toward zero.
    const int64_t T = -((D + (-g) - 1) / (-g));  // floor(D / g): t <= T reaches bin k
    edge = (T + 1) * (1 << 14) - 1;
    above = low;
    below = high;
  }
  // An edge outside the 32-bit range leaves all v on one side, so the classifier is constant.
  if (edge < INT32_MIN) return constant(above);
  if (edge >= INT32_MAX) return constant(below);
  s.threshold = (int32_t)edge;
  s.below = below;
  // The result is below, plus delta when v > threshold. This lets a stage add all the below values
  // up front, as step_base.
  s.delta = above - below;
  s.lookup = 0;
  return s;
}

// Blocks with an address in [base, base + size] are left alone; a size of 0 releases everything.
// The offset regions are reachable only through stage 0, so they must go before the stages array.
void FreeSparse(VfSparseCascade* c, MMemMgr mem, uint32_t size, uintptr_t base) {
  auto inside = [&](const void* p) {
    uintptr_t a = (uintptr_t)p;
    return size > 0 && a >= base && a <= base + size;
  };
  auto release = [&](void* p) {
    if (p && !inside(p)) fpvf_vfFree(&p, mem);
  };
  if (c->stages) {
    release(c->stages[0].off1[0]);
    release(c->stages[0].off2[0]);
  }
  release(c->inner_areas);
  release(c->stages);
  release(c);
}

}  // namespace

extern "C" {

// Nothing is copied from the model: words, binning and tables point into it, so it must stay in
// memory as long as the cascade. With base given, the model is a mirrored one that borrows binning
// and tables from base, whose model must then stay as well. Offsets stay unset until one of the
// Initial functions runs.
VfSparseCascade* fpvf_LoadLUTHidSparseCascade(MMemMgr mem, const VfSparseCascade* base,
                                              const uint8_t* model, int32_t S) {
  if (!model || S < 1) return nullptr;
  VfSparseCascade* c = (VfSparseCascade*)fpvf_vfAlloc(sizeof(VfSparseCascade), mem);
  if (!c) return nullptr;
  memset(c, 0, sizeof(*c));
  c->count = Rd32(model + 4);
  c->width = Rd32(model + 8);
  c->height = Rd32(model + 12);
  c->subscales = S;
  const bool mirror = base != nullptr;
  c->inner_areas = (int32_t*)fpvf_vfAlloc((uint32_t)(8 * S), mem);
  // A mirrored cascade may not have more stages than its base, since it indexes base's stages. The
  // extra element keeps stages[0], the owner of the offset regions, valid for a count of 0.
  c->stages = c->count >= 0 && !(mirror && base->count < c->count)
                  ? (VfSparseStage*)fpvf_vfAlloc((uint32_t)(sizeof(VfSparseStage) * (c->count + 1)), mem)
                  : nullptr;
  if (!c->inner_areas || !c->stages) {
    FreeSparse(c, mem, 0, 0);
    return nullptr;
  }
  memset(c->stages, 0, sizeof(VfSparseStage) * (c->count + 1));
  double f = 1.0;
  for (int32_t i = 0; i < S; i++) {
    // Areas are stored from the largest scale down, so the last entry is the unscaled one. For a
    // 24 x 24 window and S = 3 the sides 22, 26 and 32 give {1024, 676, 484}. Each side is rounded
    // before multiplying.
    c->inner_areas[S - 1 - i] =
        (int32_t)((double)(c->height - 2) * f + 0.5) * (int32_t)((double)(c->width - 2) * f + 0.5);
    f *= 1.2;
  }
  const uint8_t* p = model + 16;
  int32_t total_words = 0, total_classifiers = 0;
  for (int32_t i = 0; i < c->count; i++) {
    VfSparseStage* st = &c->stages[i];
    st->count = Rd32(p);
    st->threshold = Rd32(p + 4);
    for (int k = 0; k < 4; k++) st->kinds[k] = Rd32(p + 8 + 4 * k);
    st->words = p + 24;
    const int32_t w = vfSparsePointWords(st->kinds);
    if (mirror) {
      st->binning = base->stages[i].binning;
      st->tables = base->stages[i].tables;
    } else {
      st->binning = p + 24 + 4 * w;
      st->tables = st->binning + 8 * st->count;
    }
    p += StoredStageBytes(p, mirror);
    total_words += w;
    for (int k = 0; k < 4; k++) total_classifiers += st->kinds[k];
  }
  // Four rotations, two entries per stored word, four bytes per entry. This is sized for the wide
  // form; the packed form fills half of it, so either can be prepared later without reallocating.
  const uint32_t region = 4u * 2u * 4u * (uint32_t)total_words + 8;
  // The classifiers' step records follow the first offset set.
  uint32_t* set1 =
      (uint32_t*)fpvf_vfAlloc(region + (uint32_t)sizeof(VfSparseStep) * (uint32_t)total_classifiers, mem);
  uint32_t* set2 = set1 ? (uint32_t*)fpvf_vfAlloc(region, mem) : nullptr;
  // Stored before the check so that FreeSparse finds whichever region was allocated.
  c->stages[0].off1[0] = set1;
  c->stages[0].off2[0] = set2;
  if (!set1 || !set2) {
    FreeSparse(c, mem, 0, 0);
    return nullptr;
  }
  int32_t before = 0;
  VfSparseStep* steps = (VfSparseStep*)((uint8_t*)set1 + region);
  for (int32_t i = 0; i < c->count; i++) {
    VfSparseStage* st = &c->stages[i];
    for (int r = 0; r < 4; r++) {
      // Each rotation has a block of 2 * total_words entries, with the stages in order inside it.
      // With 100 words in total and 30 before this stage, rotation 2 starts at entry 400 + 60 =
      // 460. Stage 0 in rotation 0 gets the region's own start, which keeps its pointer valid for
      // freeing.
      st->off1[r] = set1 + (size_t)r * 2 * total_words + 2 * (size_t)before;
      st->off2[r] = set2 + (size_t)r * 2 * total_words + 2 * (size_t)before;
    }
    before += vfSparsePointWords(st->kinds);
    st->steps = steps;
    st->step_base = 0;
    int64_t most = 0;
    int32_t idx = 0;
    for (int k = 0; k < 4; k++)
      for (int32_t j = 0; j < st->kinds[k]; j++, idx++) {
        *steps = StepOf(st->binning + 8 * idx, st->tables + 96 * idx);
        if (!steps->lookup) st->step_base += steps->below;
        steps++;
        // The largest entry of each table adds up to most, an upper bound on the stage's sum for
        // any window.
        int32_t top = Rd16(st->tables + 96 * idx);
        for (int32_t b = 1; b < VF_BINS; b++)
          if (Rd16(st->tables + 96 * idx + 2 * b) > top) top = Rd16(st->tables + 96 * idx + 2 * b);
        most += top;
      }
    // Summed in 64 bits, held within the 32 bits the stage sums take.
    st->most = most > INT32_MAX ? INT32_MAX : most < INT32_MIN ? INT32_MIN : (int32_t)most;
  }
  return c;
}

void fpvf_InitialSparseCascade(VfSparseCascade* c, const VfImage* sum, const VfImage* sqsum,
                               const VfImage* shortsum, VfImage* const set1[4],
                               VfImage* const set2[4]) {
  Bind(c, sum, sqsum, shortsum, set1, set2);
  Prepare(c, set1, false, set2);
}

// Writes wide offsets into set 1 and leaves set 2 alone. Afterwards set 1 suits only the _32shift
// runs; fpvf_runSparseClassifier would read the same memory as packed pairs.
void vfInitialSparseCascade_32shift(VfSparseCascade* c, const VfImage* sum, const VfImage* sqsum,
                                    const VfImage* shortsum, VfImage* const set[4], int32_t) {
  Bind(c, sum, sqsum, shortsum, set, nullptr);
  Prepare(c, set, true, nullptr);
}

// Set 1 becomes wide for runSparseClassifier_32shift, and set 2 packed for the single-window LUT
// runs, so one cascade serves both.
void vfInitialSparseCascadeBothSets(VfSparseCascade* c, const VfImage* sum, const VfImage* sqsum,
                                    const VfImage* shortsum, VfImage* const set1[4], VfImage* const set2[4]) {
  Bind(c, sum, sqsum, shortsum, set1, set2);
  Prepare(c, set1, true, set2);
}

// Works on the views made by Bind, so binding comes first. Bind itself leaves the corners as they
// are: after switching images, call this again before computing any variance.
void vfSetImagesForSparseClassifierCascade(VfSparseCascade* c, double s) {
  if (s <= 0) return;
  // The sum view is read as a 16-bit image here.
  vfSetInnerWindowCorners(c->corners, &c->sqsum, &c->sum, 2, &c->shortsum, c->width, c->height, s);
}

void fpvf_ComputeSparseInvVar(VfSparseCascade* c, int32_t j, VfWindowRecord* rec, int32_t count) {
  InvVar(c, j, rec, count, 8);
}

void fpvf_ComputeSparseInvVar_32shift(VfSparseCascade* c, int32_t j, VfWindowRecord* rec,
                                      int32_t count) {
  InvVar(c, j, rec, count, 10);
}

// Needs set 1 in packed form. rotation counts from 1 to 4, and w->factor must already have been
// filled in by fpvf_ComputeSparseInvVar. The confidence is averaged over all stages of the
// cascade, even when the run starts at a later one.
int32_t fpvf_runSparseClassifier(VfSparseCascade* c, const VfWindowRecord* w, int32_t rotation,
                                 int32_t* confidence, int32_t first) {
  const VfImage* l0 = c->level1[0];
  const uint8_t* base = l0->imageData + (w->position & 255) + (w->position >> 8) * l0->widthStep;
  int32_t total;
  int32_t res = RunStages<false>(c, base, w->factor, rotation - 1, first, false, &total);
  *confidence = total / c->count;
  return res;
}

void runSparseClassifierBatch_32shift(VfSparseCascade* c, const VfWindowRecord* w, int32_t n,
                                      int32_t rotation, int32_t first, int32_t* results,
                                      int32_t* confidences) {
  if (!rt31::KernelsPortable()) {
    vfd_neon::SparseBatch32Shift(c, w, n, rotation, first, results, confidences);
    return;
  }
  // confidences may be null, but the single run always writes one, hence the local variable.
  for (int32_t i = 0; i < n; i++) {
    int32_t conf;
    results[i] = runSparseClassifier_32shift(c, &w[i], rotation, &conf, first);
    if (confidences) confidences[i] = conf;
  }
}

int32_t runSparseClassifier_32shift(VfSparseCascade* c, const VfWindowRecord* w, int32_t rotation,
                                    int32_t* confidence, int32_t first) {
  const VfImage* l0 = c->level1[0];
  const uint8_t* base =
      l0->imageData + (w->position & 1023) + (w->position >> 10) * l0->widthStep;
  int32_t total;
  int32_t res = rt31::KernelsPortable()
                    ? RunStages<true>(c, base, w->factor, rotation - 1, first, false, &total)
                    : vfd_neon::SparseStages32(c, base, w->factor, rotation - 1, first, &total);
  // Unlike the packed run, this averages over the stages from first on. With 10 stages, first = 4
  // and a rejection at stage 7, the margins of stages 4 to 6 are divided by 6 and the result is
  // -7.
  const int32_t stages = c->count - first;
  *confidence = stages > 0 ? total / stages : 0;
  return res;
}

// Evaluates one window at pixel (x, y) without a record: the variance is computed here, then all
// stages run on set 2. Corners 4 to 7 belong to a sum image with a pitch of sum.cols, unlike the
// group at 8 that InvVar uses.
static int32_t RunLUTSparse(VfSparseCascade* c, int32_t x, int32_t y, int32_t rotation,
                            int32_t* conf, bool wide_root) {
  const int32_t o = x + y * c->sum.cols;
  const int32_t m = o + (c->height / 2) * c->sum.cols;
  const int32_t s = HalvedSum(c->corners + 4, o, m);
  const int32_t o2 = x + y * c->sqsum.cols;
  const bool wide = (c->sqsum.type & 31) == 6;
  const uint64_t q = vfWindowSquaredSum(c->corners, o2, wide);
  // These windows are at the unscaled size, so the last inner area applies.
  const int64_t V =
      (int64_t)((uint64_t)(int64_t)c->inner_areas[c->subscales - 1] * q) - (int64_t)s * s;
  // The 16-bit form takes the root in 32 bits only.
  const int32_t n = wide_root || V < ((int64_t)1 << 31) ? vfInverseDeviation(V) : 0;
  // A factor of 0 ends the run with the same result as a rejection at stage 0.
  if (n == 0) {
    *conf = 0;
    return 0;
  }
  const VfImage* l0 = c->level2[0];
  const uint8_t* base = l0->imageData + x + y * l0->widthStep;
  int32_t total;
  int32_t res = rt31::KernelsPortable() ? RunStages<false>(c, base, n, rotation - 1, 0, true, &total)
                                        : vfd_neon::SparseStages16(c, base, n, rotation - 1, &total);
  *conf = total / c->count;
  return res;
}

int32_t fpvf_vfRunLUTSparseClassifierCascade(VfSparseCascade* c, int32_t x, int32_t y,
                                             int32_t rotation, int32_t* confidence) {
  return RunLUTSparse(c, x, y, rotation, confidence, false);
}

int32_t fpvf_vfRunLUTSparseClassifierCascade_32shift(VfSparseCascade* c, int32_t x, int32_t y,
                                                     int32_t rotation, int32_t* confidence) {
  return RunLUTSparse(c, x, y, rotation, confidence, true);
}

// offsets must be in packed form, two points to a word.
int32_t fpvf_vfSparseStageSum(const VfSparseStage* st, const uint32_t* offsets, int32_t factor,
                              const uint8_t* base) {
  return SparseStageSum<false>(st, offsets, factor, base);
}

void fpvf_ReleaseSparseCascade(VfSparseCascade* c, MMemMgr mem, uint32_t size, uintptr_t base) {
  if (c) FreeSparse(c, mem, size, base);
}

// The blocks of a loaded cascade: the two offset regions (the steps follow the first).
static void RegionBytes(const VfSparseCascade* c, uint32_t* set1, uint32_t* set2) {
  // Block sizes aren't stored in the cascade, so they are derived again here. The formulas must
  // match the allocations in fpvf_LoadLUTHidSparseCascade, or copies would be cut short or
  // overrun.
  uint32_t words = 0, classifiers = 0;
  for (int32_t i = 0; i < c->count; i++) {
    words += (uint32_t)vfSparsePointWords(c->stages[i].kinds);
    for (int k = 0; k < 4; k++) classifiers += (uint32_t)c->stages[i].kinds[k];
  }
  *set2 = 4u * 2u * 4u * words + 8;
  *set1 = *set2 + (uint32_t)sizeof(VfSparseStep) * classifiers;
}

// The copy owns its areas, stages, offsets and steps, but shares the model data and level images
// with the source.
VfSparseCascade* vfCopySparseCascade(MMemMgr mem, const VfSparseCascade* from) {
  if (!from || !from->stages) return nullptr;
  uint32_t bytes1, bytes2;
  RegionBytes(from, &bytes1, &bytes2);
  const uint8_t* set1 = (const uint8_t*)from->stages[0].off1[0];
  const uint8_t* set2 = (const uint8_t*)from->stages[0].off2[0];
  VfSparseCascade* c = (VfSparseCascade*)fpvf_vfAlloc(sizeof(VfSparseCascade), mem);
  if (!c) return nullptr;
  *c = *from;
  // Cleared so that a failed allocation can't make FreeSparse release the source's stages.
  c->stages = nullptr;
  c->inner_areas = (int32_t*)fpvf_vfAlloc((uint32_t)(8 * from->subscales), mem);
  c->stages = c->inner_areas ? (VfSparseStage*)fpvf_vfAlloc(
                                   (uint32_t)(sizeof(VfSparseStage) * (from->count + 1)), mem)
                             : nullptr;
  // Each allocation is tried only if the one before it succeeded, so testing to2 alone covers them
  // all.
  uint8_t* to1 = c->stages ? (uint8_t*)fpvf_vfAlloc(bytes1, mem) : nullptr;
  uint8_t* to2 = to1 ? (uint8_t*)fpvf_vfAlloc(bytes2, mem) : nullptr;
  if (c->stages) {
    memcpy(c->stages, from->stages, sizeof(VfSparseStage) * (from->count + 1));
    // The copied stage 0 still points at the source's regions. It must be redirected before the
    // failure check, since FreeSparse releases whatever it finds there.
    c->stages[0].off1[0] = (uint32_t*)to1;
    c->stages[0].off2[0] = (uint32_t*)to2;
  }
  if (!to2) {
    FreeSparse(c, mem, 0, 0);
    return nullptr;
  }
  memcpy(c->inner_areas, from->inner_areas, (size_t)(8 * from->subscales));
  memcpy(to1, set1, bytes1);
  memcpy(to2, set2, bytes2);
  // Pointers into the regions move with them; those into the model stay.
  auto moved = [](const void* p, const uint8_t* old_base, uint8_t* new_base) {
    return new_base + ((const uint8_t*)p - old_base);
  };
  for (int32_t i = 0; i < from->count; i++) {
    VfSparseStage* st = &c->stages[i];
    for (int r = 0; r < 4; r++) {
      // The distance from the region's start is kept: a pointer 120 bytes into set1 ends up 120
      // bytes into to1.
      st->off1[r] = (uint32_t*)moved(from->stages[i].off1[r], set1, to1);
      st->off2[r] = (uint32_t*)moved(from->stages[i].off2[r], set2, to2);
    }
    st->steps = (const VfSparseStep*)moved(from->stages[i].steps, set1, to1);
  }
  return c;
}

// Both cascades must come from the same model, so that their regions have the same size and
// layout. Only offsets are copied; the images are set separately with vfBindSparseCascade.
void vfCopySparseOffsets(VfSparseCascade* to, const VfSparseCascade* from) {
  uint32_t bytes1, bytes2;
  RegionBytes(from, &bytes1, &bytes2);
  (void)bytes1;  // the steps behind set 1's offsets depend on the model only
  memcpy(to->stages[0].off1[0], from->stages[0].off1[0], bytes2);
  memcpy(to->stages[0].off2[0], from->stages[0].off2[0], bytes2);
}

// Switches images without recomputing offsets, so the new level images need the same pitches and
// plane spacing as those the offsets were prepared for.
void vfBindSparseCascade(VfSparseCascade* c, const VfImage* sum, const VfImage* sqsum,
                         const VfImage* shortsum, VfImage* const set1[4], VfImage* const set2[4]) {
  Bind(c, sum, sqsum, shortsum, set1, set2);
}

}  // extern "C"
