// Base-module lookup-table Haar cascade. Each weak classifier normalises its feature
// by the window's contrast, quantises it into one of 48 bins and adds the bin's value
// to the stage sum. Eleven feature kinds (edges, lines, a checkerboard and pairs of
// separated rectangles) are evaluated from per-scale offsets into the sum image.
#include <string.h>

#include <algorithm>
#include <utility>

#include "ecl_lut_haar.h"
#include "vf_imgproc.h"
#include "vmfb_haar.h"

namespace {

// The scales run from kFirstScale * kScaleStep^(n - 1) down to kFirstScale; three scales are about
// 2.0114, 1.7490 and 1.5209. Areas, offsets and the detector derive them from these constants.
constexpr double kFirstScale = 1.520875;
constexpr double kScaleStep = 1.15;
constexpr double kScaleDown = 0.8695652173913044;
// Lies 0.0001 below kFirstScale, so that rounding left by the repeated multiplications cannot make
// the detector skip its last, smallest scale.
constexpr double kLastScale = 1.520775;

struct Desc {
  int32_t x, y, w, h;
};
// Fields sit from the lowest byte up: 0x04060201 gives x 1, y 2, w 6, h 4. None can be negative,
// so InWindow checks only the right and bottom ends.
Desc Unpack(uint32_t word) {
  return {int32_t(word & 255), int32_t((word >> 8) & 255), int32_t((word >> 16) & 255),
          int32_t(word >> 24)};
}

// Words per classifier in a scale array: a base and two axes, a second base from kind 5 on, two
// more axes for kind 6. The writer and the evaluator must both advance by these counts, or later
// classifiers read the wrong words.
int32_t WordsOfKind(int32_t kind) { return kind <= 4 ? 3 : kind == 6 ? 6 : 4; }

// Scaled geometry of one classifier, in columns and rows relative to the window.
struct Geo {
  int32_t b0x, b0y, b1x, b1y;
  int32_t ux, uy, vx, vy;    // first and second axis of the rectangles
  int32_t ubx, uby, vbx, vby;  // second rectangle size of kind 6
  int32_t max_x, max_y;      // exclusive end of the footprint
};

// Turns two descriptors into cell sizes and corners at scale k, where 1024 means 1. Kinds that
// divide a rectangle get cells of equal size, so the sums need only small whole weights. Rounding
// the cells can make the footprint larger than the scaled rectangle, hence max_x and max_y.
Geo Geometry(int32_t kind, const Desc& A, const Desc& B, int32_t k) {
  auto S = [k](int32_t v) { return (v * k + 512) >> 10; };
  auto Hf = [](int32_t v) { return (v + 1) >> 1; };
  // Rounded third through 1365 / 4096: 10 gives 15698 >> 12 = 3, 11 gives 17063 >> 12 = 4.
  auto T = [](int32_t v) { return (v * 1365 + 2048) >> 12; };
  auto Q = [k](int32_t v) { return (v * k + 512) >> 12; };
  Geo g = {};
  g.b0x = S(A.x);
  g.b0y = S(A.y);
  auto cols_rows = [&](int32_t cu, int32_t rv) {
    g.ux = cu;
    g.uy = 0;
    g.vx = 0;
    g.vy = rv;
  };
  // Makes u, the axis along which cells repeat, point down the rows, so one sum formula serves
  // both orientations.
  auto exchange = [&]() {
    std::swap(g.ux, g.vx);
    std::swap(g.uy, g.vy);
  };
  // Differing heights mean the division runs down the rows: the cell takes its width from B and a
  // fraction of A's height. Otherwise it takes a fraction of A's width and all of A's height.
  const bool split_rows = A.h != B.h;
  switch (kind) {
    case 0:
    case 1:
      if (split_rows) cols_rows(S(B.w), Hf(S(A.h)));
      else cols_rows(Hf(S(A.w)), S(A.h));
      if (kind == 1) exchange();
      g.max_x = g.b0x + 2 * g.ux + g.vx;
      g.max_y = g.b0y + 2 * g.uy + g.vy;
      break;
    case 2:
    case 3:
      if (split_rows) cols_rows(S(B.w), T(S(A.h)));
      else cols_rows(T(S(A.w)), S(A.h));
      if (kind == 3) exchange();
      g.max_x = g.b0x + 3 * g.ux + g.vx;
      g.max_y = g.b0y + 3 * g.uy + g.vy;
      break;
    case 4:
      cols_rows(Hf(S(A.w)), Hf(S(A.h)));
      g.max_x = g.b0x + 2 * g.ux;
      g.max_y = g.b0y + 2 * g.vy;
      break;
    case 5: {
      // Both rectangles take A's size, so their difference needs no weight; the loader rejects
      // records whose widths differ.
      const int32_t wa = Hf(S(2 * A.w)), ha = Hf(S(2 * A.h));
      cols_rows(wa, ha);
      if (A.x == B.x || A.y == B.y) {
        g.b1x = A.x != B.x ? S(B.x) : S(A.x);
        g.b1y = A.x != B.x ? S(A.y) : S(B.y);
      } else if (B.y - A.y == A.h / 2) {
        g.b1x = S(B.x);
        g.b1y = S(B.y);
      } else if (A.x >= B.x) {
        g.b0x = S(B.x) + ha;
        g.b1x = S(B.x);
        g.b1y = S(A.y) + ha;
      } else {
        // The rectangles meet at a corner. Starting the second where the first one's scaled size
        // ends, not at its own rounded position, leaves no gap or overlap.
        g.b1x = S(A.x) + wa;
        g.b1y = S(A.y) + ha;
      }
      g.max_x = std::max(g.b0x, g.b1x) + wa;
      g.max_y = std::max(g.b0y, g.b1y) + ha;
      break;
    }
    case 6:
      cols_rows(S(A.w), S(A.h));
      // The second rectangle is the first with width and height exchanged. Both cover the same
      // area, so the plain difference is balanced.
      g.ubx = S(A.h);
      g.vby = S(A.w);
      if (A.x < B.x) {
        g.b1x = S(A.x) + S(A.w);
        g.b1y = S(A.y) + S(A.h);
      } else {
        g.b0x = S(B.x) + S(A.h);
        g.b1x = S(B.x);
        g.b1y = S(A.y) + S(A.h);
      }
      g.max_x = std::max(g.b0x + g.ux, g.b1x + g.ubx);
      g.max_y = std::max(g.b0y + g.vy, g.b1y + g.vby);
      break;
    default: {  // 7 to 10
      // Kinds 7 and 8 compare a strip of three cells with one cell at the second base, kinds 9 and
      // 10 a strip of four.
      const bool quarter = kind >= 9;
      if (split_rows) {
        cols_rows(S(B.w), quarter ? Q(A.h) : T(S(A.h)));
        g.b1x = S(A.x);
        g.b1y = S(B.y);
      } else {
        cols_rows(quarter ? Q(A.w) : T(S(A.w)), S(A.h));
        g.b1x = S(B.x);
        g.b1y = S(A.y);
      }
      if (kind == 8 || kind == 10) exchange();
      const int32_t m = quarter ? 4 : 3;
      g.max_x = std::max(g.b0x + m * g.ux + g.vx, g.b1x + g.ux + g.vx);
      g.max_y = std::max(g.b0y + m * g.uy + g.vy, g.b1y + g.uy + g.vy);
      break;
    }
  }
  return g;
}

// Classifiers are stored in order of kind, so the kind follows from the counts: with counts 2, 0,
// 3, index 2 skips the empty kind 1 and gives kind 2. The index must be below the sum of the
// counts.
int32_t KindOf(const VfLutStage& st, int32_t index) {
  int32_t kind = 0;
  while (index >= st.kind_count[kind]) index -= st.kind_count[kind++];
  return kind;
}

// Assembles little-endian words byte by byte, so the data needs no alignment and the host's byte
// order does not matter. It holds no end pointer; the caller decides how far to read.
struct Reader {
  const uint8_t* p;
  int32_t i32() {
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    return static_cast<int32_t>(v);
  }
  uint32_t desc() {
    const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    p += 4;
    return v;
  }
};

constexpr size_t Align8(size_t v) { return (v + 7) & ~size_t(7); }

// The run-time block by size class (the eye-centre engine loads class 1 with 3 scales:
// 145,240 bytes); rounded up to 4 bytes except class 2.
size_t BlockBytes(int32_t n, int32_t size_class) {
  size_t v;
  switch (size_class) {
    case 0: v = 2088 * size_t(n) + 33888; break;
    case 1: v = 7436 * size_t(n) + 122932; break;
    case 2: return 12888 * size_t(n) + 85256;
    default: v = 43218 * size_t(n) + 95750; break;
  }
  return (v + 3) & ~size_t(3);
}

bool InWindow(const Desc& d, int32_t w, int32_t h) {
  return d.w >= 1 && d.h >= 1 && d.x + d.w <= w && d.y + d.h <= h;
}

// Adds a half and truncates toward zero, so it rounds correctly only for values that are not
// negative: 2.5 gives 3.
inline int32_t RoundPos(double v) { return static_cast<int32_t>(v + 0.5); }

// Sum over the parallelogram spanned by u and v from its four corners. Unsigned arithmetic lets
// the running sums wrap; the result is still right while the rectangle's own sum fits 32 bits.
inline int32_t Rect(const int32_t* b, intptr_t o, intptr_t u, intptr_t v) {
  return static_cast<int32_t>(uint32_t(b[o]) - uint32_t(b[o + u]) - uint32_t(b[o + v]) + uint32_t(b[o + u + v]));
}

}  // namespace

extern "C" {

// Checks all records in a first pass and copies them in a second, so bad data is refused before
// anything is allocated. All arrays live in one block that starts with the cascade itself. A block
// that is too small gives a cascade with missing stages, not null.
VfLutCascade* TWISTKIT_ecl_LoadLUTHidCascade(MMemMgr hMem, const uint8_t* stored, int32_t n,
                                             int32_t size_class) {
  if (!stored || n < 1 || n > 64) return nullptr;
  Reader r{stored};
  r.i32();
  const int32_t stages = r.i32(), ww = r.i32(), wh = r.i32();
  if (stages < 1 || stages > 1024 || ww < 3 || wh < 3 || ww > 255 || wh > 255) return nullptr;
  // First pass: every record must be one the detector can evaluate inside its window.
  for (int32_t s = 0; s < stages; ++s) {
    const int32_t count = r.i32();
    int32_t kinds[ECL_LUT_KINDS], sum = 0, words = 0;
    for (int32_t k = 0; k < ECL_LUT_KINDS; ++k) {
      kinds[k] = r.i32();
      // The bound keeps sum and words far from overflow: eleven kinds of 65536 give 720896
      // classifiers.
      if (kinds[k] < 0 || kinds[k] > 0x10000) return nullptr;
      sum += kinds[k];
      words += kinds[k] * WordsOfKind(k);
    }
    if (count < 0 || sum != count) return nullptr;
    r.i32();
    for (int32_t k = 0; k < ECL_LUT_KINDS; ++k)
      for (int32_t i = 0; i < kinds[k]; ++i) {
        const Desc A = Unpack(r.desc()), B = Unpack(r.desc());
        // The third descriptor exists only for kind 4; the short circuit keeps the reader from
        // advancing for the others.
        if (k == 4 && !InWindow(Unpack(r.desc()), ww, wh)) return nullptr;
        if (!InWindow(A, ww, wh) || !InWindow(B, ww, wh)) return nullptr;
        if ((k == 5 && A.w != B.w) || (k == 6 && A.w == B.w)) return nullptr;
        // Rounded cells can leave the window even when A fits. At scale 1 a kind 0 rectangle with
        // x 15 and w 5 ends at 20, but its halves of 3 end at 21, so a window 20 wide refuses it.
        const Geo g = Geometry(k, A, B, 1024);
        if (g.max_x > ww || g.max_y > wh) return nullptr;
        r.p += 4 * (ECL_LUT_BINS + 2);
      }
  }
  const size_t total = BlockBytes(n, size_class);
  if (total < sizeof(VfLutCascade)) return nullptr;
  // With n at most 64 the largest block is 2,861,702 bytes before rounding, so the narrowing to 32
  // bits loses nothing.
  uint8_t* block = static_cast<uint8_t*>(MMemAlloc(hMem, static_cast<uint32_t>(total)));
  if (!block) return nullptr;
  // Later code relies on the zeros: a null sum.data stops SetLUTScaleValues, a null p0 stops the
  // evaluation, and a stage that was not filled has no classifiers.
  memset(block, 0, total);
  uint8_t* p = block;
  uint8_t* const end = block + total;
  // Each placement must fit the block; a record that does not ends the loading.
  auto fits = [&p, end](size_t bytes) { return Align8(bytes) <= size_t(end - p); };
  // Does not check for room itself, so each use after the cascade record must follow a successful
  // fits. Steps of 8 bytes keep the pointer arrays aligned within the block.
  auto take = [&p](size_t bytes) {
    uint8_t* q = p;
    p += Align8(bytes);
    return q;
  };
  VfLutCascade* c = reinterpret_cast<VfLutCascade*>(take(sizeof(VfLutCascade)));
  c->count = stages;
  c->n_scales = n;
  c->width = ww;
  c->height = wh;
  if (!fits(sizeof(int64_t) * n)) return c;
  c->areas = reinterpret_cast<int64_t*>(take(sizeof(int64_t) * n));
  double si = kFirstScale;
  // Filled from the back, because index 0 is the largest scale. Each side is rounded by itself, as
  // the detector does for the inner window: a 24 by 24 cascade at the smallest scale has sides of
  // 33.46, giving 33 * 33 = 1089.
  for (int32_t i = 0; i < n; ++i, si *= kScaleStep)
    c->areas[n - 1 - i] = int64_t(RoundPos((wh - 2) * si)) * RoundPos((ww - 2) * si);
  // Without room for the stage records the cascade has no stage to run.
  if (!fits(sizeof(VfLutStage) * stages)) {
    c->count = 0;
    return c;
  }
  c->stages = reinterpret_cast<VfLutStage*>(take(sizeof(VfLutStage) * stages));
  // Back to the first stage, behind the four header words.
  r.p = stored + 16;
  for (int32_t s = 0; s < stages; ++s) {
    VfLutStage& st = c->stages[s];
    int32_t count = r.i32(), kinds[ECL_LUT_KINDS], words = 0;
    for (int32_t k = 0; k < ECL_LUT_KINDS; ++k) {
      kinds[k] = r.i32();
      words += kinds[k] * WordsOfKind(k);
    }
    const uint32_t threshold = uint32_t(r.i32());
    // A stage that does not fit stays cleared (no classifier, threshold 0): it rejects
    // every window, as do the stages after it.
    if (!fits(Align8(size_t(count) * 24) + Align8(sizeof(intptr_t*) * n) + size_t(n) * Align8(sizeof(intptr_t) * words) +
              Align8(size_t(count) * 8) + size_t(count) * ECL_LUT_BINS * 4))
      break;
    // The check above adds up the same rounded sizes that are taken below, so change them
    // together. The tables need no rounding there: 192 bytes per classifier is a multiple of 8.
    st.count = count;
    std::copy(kinds, kinds + ECL_LUT_KINDS, st.kind_count);
    st.threshold_m1 = static_cast<int32_t>(threshold - 1);
    st.desc = reinterpret_cast<uint32_t*>(take(size_t(st.count) * 24));
    st.scale_values = reinterpret_cast<intptr_t**>(take(sizeof(intptr_t*) * n));
    for (int32_t i = 0; i < n; ++i)
      st.scale_values[i] = reinterpret_cast<intptr_t*>(take(sizeof(intptr_t) * words));
    st.pairs = reinterpret_cast<int32_t*>(take(size_t(st.count) * 8));
    st.tables = reinterpret_cast<int32_t*>(take(size_t(st.count) * ECL_LUT_BINS * 4));
    int32_t idx = 0;
    for (int32_t k = 0; k < ECL_LUT_KINDS; ++k)
      for (int32_t i = 0; i < st.kind_count[k]; ++i, ++idx) {
        uint32_t* d = st.desc + 6 * idx;
        d[0] = r.desc();
        d[2] = r.desc();
        if (k == 4) d[4] = r.desc();
        for (int32_t b = 0; b < ECL_LUT_BINS; ++b) st.tables[idx * ECL_LUT_BINS + b] = r.i32();
        // 8192 is half of 1 << 14, so the offset both subtracts t and rounds the later shift by
        // 14.
        st.pairs[2 * idx] = static_cast<int32_t>(8192u - uint32_t(r.i32()));
        st.pairs[2 * idx + 1] = r.i32();
      }
  }
  return c;
}

// Stores absolute addresses into the bound sum image, so it must run again whenever that image or
// its row step changes. The bases are those of a window at (0, 0). Does nothing while no sum image
// is bound.
void TWISTKIT_ecl_SetLUTScaleValues(VfLutCascade* c, int32_t* max_extent) {
  if (!c || !c->sum.data) return;
  const intptr_t cols = c->sum.step / 4;
  const int32_t* base = reinterpret_cast<const int32_t*>(c->sum.data);
  double s = kFirstScale;
  for (int32_t i = 1; i < c->n_scales; ++i) s *= kScaleStep;
  for (int32_t si = 0; si < c->n_scales; ++si, s *= kScaleDown) {
    // Truncated to Q10: the scale 1.520875 gives 1557.
    const int32_t k = static_cast<int32_t>(s * 1024);
    int32_t mx = 0, my = 0;
    for (int32_t st_i = 0; st_i < c->count; ++st_i) {
      VfLutStage& st = c->stages[st_i];
      if (!st.scale_values) continue;  // a stage the block had no room for
      intptr_t* w = st.scale_values[si];
      for (int32_t idx = 0; idx < st.count; ++idx) {
        const int32_t kind = KindOf(st, idx);
        const Geo g = Geometry(kind, Unpack(st.desc[6 * idx]), Unpack(st.desc[6 * idx + 2]), k);
        mx = std::max(mx, g.max_x);
        my = std::max(my, g.max_y);
        *w++ = reinterpret_cast<intptr_t>(base + g.b0y * cols + g.b0x);
        *w++ = g.ux + g.uy * cols;
        *w++ = g.vx + g.vy * cols;
        // The evaluator reads this base as word 3 and the axes of kind 6 as words 4 and 5.
        if (kind >= 5) *w++ = reinterpret_cast<intptr_t>(base + g.b1y * cols + g.b1x);
        if (kind == 6) {
          *w++ = g.ubx + g.uby * cols;
          *w++ = g.vbx + g.vby * cols;
        }
      }
    }
    if (max_extent) {
      max_extent[2 * si] = mx;
      max_extent[2 * si + 1] = my;
    }
  }
}

// Returns 1 when all stages pass, and -s when stage s rejects; a first-stage rejection is
// therefore 0, the same as for a window without contrast or an unbound cascade. The confidence is
// not written when a stage rejects.
int32_t TWISTKIT_ecl_RunLUTHaarCascade(VfLutCascade* c, int32_t x, int32_t y, int32_t,
                                       int32_t scale_index, int32_t* confidence) {
  if (!c || !c->p0 || scale_index < 0 || scale_index >= c->n_scales) return 0;
  // Offset of the window's corner, added to bases that were computed for the window at (0, 0).
  const intptr_t j = intptr_t(y) * (c->sum.step / 4) + x;
  const int32_t m = static_cast<int32_t>(uint32_t(c->p0[j]) - uint32_t(c->p1[j]) - uint32_t(c->p2[j]) + uint32_t(c->p3[j]));
  int64_t q;
  if ((c->sqsum.type & VF_MAT_TYPE_MASK) == 6) {
    const intptr_t i = intptr_t(y) * (c->sqsum.step / 8) + x;
    auto at = [i](const void* p) { return static_cast<const int64_t*>(p)[i]; };
    q = at(c->q0) - at(c->q1) - at(c->q2) + at(c->q3);
  } else {
    const intptr_t i = intptr_t(y) * (c->sqsum.step / 4) + x;
    auto at = [i](const void* p) { return uint32_t(static_cast<const int32_t*>(p)[i]); };
    q = static_cast<int32_t>(at(c->q0) - at(c->q1) - at(c->q2) + at(c->q3));
  }
  // Area times the sum of squares minus the squared sum is area squared times variance. Pixels 1,
  // 1, 3, 3 give 4 * 20 - 8 * 8 = 16, whose root 4 is the area times the deviation 1.
  const int64_t X = q * c->areas[scale_index] - int64_t(m) * m;
  // A window without variance (or a sum that wrapped) has no contrast to normalise by.
  if (X <= 0) {
    if (confidence) *confidence = 0;
    return 0;
  }
  const uint32_t sd = vmfb_vfSqrt64(static_cast<uint32_t>(X), static_cast<uint32_t>(uint64_t(X) >> 32));
  // One Q28 reciprocal per window replaces a division per classifier. A contrast of 1000 gives
  // 268435.
  const int32_t inv = static_cast<int32_t>((int64_t(1) << 28) / sd);
  int32_t conf = 0;
  for (int32_t s = 0; s < c->count; ++s) {
    const VfLutStage& st = c->stages[s];
    // Null only for a stage that was not filled; its kind counts are zero, so w is never read.
    const intptr_t* w = st.scale_values ? st.scale_values[scale_index] : nullptr;
    int32_t total = 0;
    int32_t idx = 0;
    for (int32_t kind = 0; kind < ECL_LUT_KINDS; ++kind)
      for (int32_t n = 0; n < st.kind_count[kind]; ++n, ++idx) {
        const int32_t* b0 = reinterpret_cast<const int32_t*>(w[0]) + j;
        const intptr_t u = w[1], v = w[2];
        int32_t f;
        switch (kind) {
          case 0: case 1: f = Rect(b0, 0, u, v) - Rect(b0, u, u, v); w += 3; break;
          case 2: case 3: f = 3 * Rect(b0, u, u, v) - Rect(b0, 0, 3 * u, v); w += 3; break;
          case 4:
            f = Rect(b0, 0, u, v) + Rect(b0, u + v, u, v) - Rect(b0, u, u, v) - Rect(b0, v, u, v);
            w += 3;
            break;
          case 6: {
            const int32_t* b1 = reinterpret_cast<const int32_t*>(w[3]) + j;
            f = Rect(b1, 0, w[4], w[5]) - Rect(b0, 0, u, v);
            w += 6;
            break;
          }
          default: {
            const int32_t* b1 = reinterpret_cast<const int32_t*>(w[3]) + j;
            if (kind == 5) f = Rect(b1, 0, u, v) - Rect(b0, 0, u, v);
            else if (kind <= 8) f = 3 * Rect(b1, 0, u, v) - Rect(b0, 0, 3 * u, v);
            else f = 4 * Rect(b1, 0, u, v) - Rect(b0, 0, 4 * u, v);
            w += 4;
            break;
          }
        }
        // 64-bit products: a low-contrast window makes f * inv exceed 32 bits.
        const int64_t g = (int64_t(st.pairs[2 * idx]) + int64_t(f) * inv) >> 14;
        // The bin scale brings the Q14 value to a bin, with 0x100000 as the rounding half. For
        // contrast 1000, f 500 and t 0, g is 8192; a bin scale of 5120 then gives bin 20.
        int64_t bin = (int64_t(st.pairs[2 * idx + 1]) * g + 0x100000) >> 21;
        // Wraps before the clamp: for this kind 40000 becomes -25536 and ends in bin 0, where the
        // other kinds would use bin 47.
        if (kind == 4) bin = static_cast<int16_t>(bin);
        bin = bin < 0 ? 0 : bin > ECL_LUT_BINS - 1 ? ECL_LUT_BINS - 1 : bin;
        total = static_cast<int32_t>(uint32_t(total) + uint32_t(st.tables[idx * ECL_LUT_BINS + bin]));
      }
    // The margin is at least 1 exactly when the total reaches the threshold: for a threshold of
    // 100, a total of 99 gives 0 and rejects, 100 gives 1 and passes.
    const int32_t d = static_cast<int32_t>(uint32_t(total) - uint32_t(st.threshold_m1));
    if (d < 1) return -s;
    conf += d >> 10;
  }
  if (confidence) *confidence = conf;
  return 1;
}

// Gives element offsets instead of addresses, so they hold for any image with the same cols. A
// kind out of range is treated as kind 0; entries a kind does not use are 0.
void ecl_LutFeatureOffsetsForTraining(int32_t kind, uint32_t a, uint32_t b, int32_t k, intptr_t cols,
                                      intptr_t offsets[6], int32_t* max_x, int32_t* max_y) {
  const Geo g = Geometry(kind < 0 || kind >= ECL_LUT_KINDS ? 0 : kind, Unpack(a), Unpack(b), k);
  if (max_x) *max_x = g.max_x;
  if (max_y) *max_y = g.max_y;
  offsets[0] = g.b0y * cols + g.b0x;
  offsets[1] = g.ux + g.uy * cols;
  offsets[2] = g.vx + g.vy * cols;
  offsets[3] = g.b1y * cols + g.b1x;
  offsets[4] = g.ubx + g.uby * cols;
  offsets[5] = g.vbx + g.vby * cols;
}

// Must keep the same formulas as the switch in RunLUTHaarCascade, or training and detection would
// disagree on a feature's value.
int32_t ecl_LutFeatureForTraining(int32_t kind, const intptr_t o[6], const int32_t* sum) {
  const int32_t* b0 = sum + o[0];
  const int32_t* b1 = sum + o[3];
  const intptr_t u = o[1], v = o[2];
  switch (kind) {
    case 0: case 1: return Rect(b0, 0, u, v) - Rect(b0, u, u, v);
    case 2: case 3: return 3 * Rect(b0, u, u, v) - Rect(b0, 0, 3 * u, v);
    case 4: return Rect(b0, 0, u, v) + Rect(b0, u + v, u, v) - Rect(b0, u, u, v) - Rect(b0, v, u, v);
    case 5: return Rect(b1, 0, u, v) - Rect(b0, 0, u, v);
    case 6: return Rect(b1, 0, o[4], o[5]) - Rect(b0, 0, u, v);
    case 7: case 8: return 3 * Rect(b1, 0, u, v) - Rect(b0, 0, 3 * u, v);
    case 9: case 10: return 4 * Rect(b1, 0, u, v) - Rect(b0, 0, 4 * u, v);
    default: return 0;
  }
}

// Sums position, size, confidence and member count per class in six 64-bit slots, averages the
// surviving classes, then drops those inside another. The labels give each candidate's class in
// candidate order.
void ecl_GroupLutHits(VfSeq* cands, VfMemStorage* temp, VfSeq* result, MMemMgr hMem, int32_t min_neighbours) {
  if (!cands || !temp || !result || cands->total <= 0 || min_neighbours <= 0) return;
  VfSeq* labels = nullptr;
  const int32_t n = TWISTKIT_ecl_vfPartitionSeq(hMem, cands, temp, &labels, TWISTKIT_ecl_vfIsSameRect,
                                                nullptr, 0);
  int64_t* acc = n > 0 ? static_cast<int64_t*>(TWISTKIT_ecl_vfAlloc(sizeof(int64_t) * 6 * n, hMem)) : nullptr;
  EclLutHit* kept = n > 0 ? static_cast<EclLutHit*>(TWISTKIT_ecl_vfAlloc(sizeof(EclLutHit) * n, hMem)) : nullptr;
  if (acc && kept && labels) {
    for (int32_t i = 0; i < cands->total; ++i) {
      const int32_t* h = static_cast<const int32_t*>(TWISTKIT_ecl_vfGetSeqElem(cands, i, nullptr));
      int64_t* a = acc + 6 * *static_cast<const int32_t*>(TWISTKIT_ecl_vfGetSeqElem(labels, i, nullptr));
      for (int32_t f = 0; f < 4; ++f) a[f] += h[f];
      a[4] += h[5];
      a[5] += 1;
    }
    int64_t nmax = 0;
    for (int32_t i = 0; i < n; ++i) nmax = std::max(nmax, acc[6 * i + 5]);
    int32_t nk = 0;
    for (int32_t i = 0; i < n; ++i) {
      const int64_t* a = acc + 6 * i;
      const int64_t m = a[5];
      // Only classes tied for the largest count survive: counts 5, 5, 3 with a minimum of 3 keep
      // the first two.
      if (m < min_neighbours || m != nmax) continue;
      // Mean rounded to nearest in integers: a sum of 11 over 4 members gives 26 / 8 = 3. The
      // confidence mean is truncated instead.
      kept[nk++] = {int32_t((2 * a[0] + m) / (2 * m)), int32_t((2 * a[1] + m) / (2 * m)),
                    int32_t((2 * a[2] + m) / (2 * m)), int32_t((2 * a[3] + m) / (2 * m)),
                    {0, 0}, int32_t(m), int32_t(a[4] / m)};
    }
    for (int32_t i = 0; i < nk; ++i) {
      const EclLutHit& a = kept[i];
      bool inside = false;
      for (int32_t jx = 0; jx < nk && !inside; ++jx) {
        if (jx == i) continue;
        const EclLutHit& b = kept[jx];
        // A rectangle still counts as inside when it sticks out by up to a fifth of the other's
        // size, 6 columns for a width of 30.
        const int32_t dx = RoundPos(0.2 * b.width), dy = RoundPos(0.2 * b.height);
        inside = a.x >= b.x - dx && a.y >= b.y - dy && a.x + a.width <= b.x + b.width + dx &&
                 a.y + a.height <= b.y + b.height + dy &&
                 (b.neighbours > std::max(3, a.neighbours) || a.neighbours < 3);
      }
      if (!inside && !TWISTKIT_ecl_vfSeqPush(result, &a, hMem)) break;
    }
  }
  TWISTKIT_ecl_vfFree(&acc, hMem);
  TWISTKIT_ecl_vfFree(&kept, hMem);
}

// Scans from the largest scale to the smallest, collects accepted windows in temporary storage,
// and puts the final hits into the caller's storage, which must outlive the result. Refused input
// gives null; a search without hits gives an empty sequence.
VfSeq* TWISTKIT_ecl_HaarDetectObjects(const VfImage* img, VfLutCascade* c, VfMemStorage* storage,
                                      MMemMgr hMem, int32_t min_neighbours) {
  if (!img || !c || !storage || img->nSize != VF_IMAGE_TAG || !img->imageData || img->depth != 8 ||
      img->nChannels != 1)
    return nullptr;
  const int32_t W = img->width, H = img->height;
  VfImage* sum = TWISTKIT_ecl_vfCreateImage({W + 1, H + 1}, 32 | VF_DEPTH_SIGN, 1, hMem);
  VfImage* sq = TWISTKIT_ecl_vfCreateImage({W + 1, H + 1}, 32 | VF_DEPTH_SIGN, 1, hMem);
  int32_t* extent = static_cast<int32_t*>(TWISTKIT_ecl_vfAlloc(sizeof(int32_t) * 2 * c->n_scales, hMem));
  VfMemStorage* temp = TWISTKIT_ecl_vfCreateChildMemStorage(storage, hMem);
  VfSeq* result = nullptr;
  VfSeq* cands = nullptr;
  VfMat hs, hq;
  if (sum && sq && extent && temp) {
    TWISTKIT_ecl_vfIntegral(img, sum, sq);
    cands = TWISTKIT_ecl_vfCreateSeq(0, sizeof(VfSeq), 24, temp, hMem);
    result = TWISTKIT_ecl_vfCreateSeq(0, sizeof(VfSeq), sizeof(EclLutHit), storage, hMem);
  }
  if (cands && result && TWISTKIT_ecl_vfGetMat(sum, &hs, nullptr) && TWISTKIT_ecl_vfGetMat(sq, &hq, nullptr)) {
    // The cascade now points into images that are released before returning, so it can be
    // evaluated again only after a new binding. For the same reason two searches must not share
    // one cascade at the same time.
    c->sum = hs;
    c->sqsum = hq;
    TWISTKIT_ecl_SetLUTScaleValues(c, extent);
    const intptr_t cols = hs.step / 4;
    const int32_t* sbase = reinterpret_cast<const int32_t*>(hs.data);
    const int32_t* qbase = reinterpret_cast<const int32_t*>(hq.data);
    double s = kFirstScale;
    for (int32_t i = 1; i < c->n_scales; ++i) s *= kScaleStep;
    bool ok = true;
    for (int32_t si = 0; ok && si < c->n_scales && s > kLastScale; ++si, s *= kScaleDown) {
      const int32_t t = static_cast<int32_t>((s > 2.0 ? s : 2.0) * 1024);
      const int32_t ww = RoundPos(c->width * s), wh = RoundPos(c->height * s);
      // Number of grid positions, the step t being at least 2 pixels. With 100 spare rows and t
      // 2048 this is 49, the last at row 96. A window larger than the image gives no positions,
      // and smaller scales are still tried.
      int32_t rows = ((H - wh) * 1024 - t / 2) / t, ncols = ((W - ww) * 1024 - t / 2) / t;
      if (rows <= 0 || ncols <= 0) continue;
      // The contrast is measured without the window's scaled one-pixel border; o, ew and eh must
      // match the sides used for c->areas.
      const int32_t o = RoundPos(s), ew = RoundPos((c->width - 2) * s), eh = RoundPos((c->height - 2) * s);
      // Keep every rectangle of every window inside the integral images.
      const int32_t reach_x = std::max(extent[2 * si], o + ew), reach_y = std::max(extent[2 * si + 1], o + eh);
      c->p0 = sbase + o * cols + o;
      c->p1 = sbase + o * cols + o + ew;
      c->p2 = sbase + (o + eh) * cols + o;
      c->p3 = sbase + (o + eh) * cols + o + ew;
      c->q0 = qbase + o * cols + o;
      c->q1 = qbase + o * cols + o + ew;
      c->q2 = qbase + (o + eh) * cols + o;
      c->q3 = qbase + (o + eh) * cols + o + ew;
      for (int32_t i = 0; ok && i < rows; ++i) {
        const int32_t y = (512 + i * t) >> 10;
        // Rows only grow, so once one does not fit, none below it can.
        if (y + reach_y > H) break;
        int64_t x1024 = 0;
        for (int32_t pos = 0; pos < ncols;) {
          const int32_t x = static_cast<int32_t>((x1024 + 512) >> 10);
          int32_t step = 1;
          if (x + reach_x <= W) {
            int32_t conf = 0;
            const int32_t res = TWISTKIT_ecl_RunLUTHaarCascade(c, x, y, 0, si, &conf);
            if (res == 1) {
              const int32_t hit[6] = {x, y, ww, wh, 0, conf};
              // A failed push ends the scan at all scales, but the candidates found so far are
              // still grouped.
              if (!TWISTKIT_ecl_vfSeqPush(cands, hit, hMem)) ok = false;
            }
            // A window that passed some stages before failing may lie close to a hit, so the next
            // position is tried. An accepted window or a first-stage rejection skips one position.
            step = res >= 0 ? 2 : 1;
          }
          pos += step;
          x1024 += int64_t(t) * step;
        }
      }
    }
    if (min_neighbours <= 0) {
      // Raw candidates in the grouped layout, each counted as its own neighbour.
      for (int32_t i = 0; i < cands->total; ++i) {
        const int32_t* h = static_cast<const int32_t*>(TWISTKIT_ecl_vfGetSeqElem(cands, i, nullptr));
        const EclLutHit e = {h[0], h[1], h[2], h[3], {0, 0}, 1, h[5]};
        if (!TWISTKIT_ecl_vfSeqPush(result, &e, hMem)) break;
      }
    } else if (cands->total > 0) {
      ecl_GroupLutHits(cands, temp, result, hMem, min_neighbours);
    }
  }
  // Released only after grouping, since the candidates live in it.
  TWISTKIT_ecl_vfReleaseMemStorage(&temp, hMem);
  TWISTKIT_ecl_vfReleaseImage(&sum, hMem);
  TWISTKIT_ecl_vfReleaseImage(&sq, hMem);
  TWISTKIT_ecl_vfFree(&extent, hMem);
  return result;
}

}  // extern "C"
