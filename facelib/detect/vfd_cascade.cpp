// Loading of stored dense cascades and the geometry prepared for evaluation.
#include "vfd_cascade.h"

#include <stddef.h>
#include <string.h>

namespace {

// Builds the value from single bytes, low byte first, so the model may start at any alignment.
// Each byte is widened to unsigned before its shift, because shifting a large top byte by 24 could
// overflow a signed int.
inline int32_t Rd32(const uint8_t* p) {
  return (int32_t)((uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 |
                   (uint32_t)p[3] << 24);
}

// Must agree with what fpvf_vfInitialCascade writes: three words per classifier, one more for the
// second position of kinds 6, 8, 9, 10 and 11, and three more for kind 7, whose second part has
// its own extents. One classifier of each kind takes 33 + 3 + 5 = 41 words.
int32_t StageGeometryWords(const int32_t* kinds, int32_t n) {
  return 3 * n + 3 * kinds[6] + kinds[5] + kinds[7] + kinds[8] + kinds[9] + kinds[10];
}

struct Rect8 {
  int32_t x, y, w, h;
};

Rect8 RectOf(const VfLUTHaarRects& r, int slot) {
  return {r.slot[slot][0], r.slot[slot][1], r.slot[slot][2], r.slot[slot][3]};
}

// One reference word of a feature at rotation 0: its top-left (x, y), the box
// that rotates with it, and the part extents.
struct Word {
  int32_t x, y;        // rotation-0 reference
  int32_t bx, by;      // box top-left used by rotations 1 and 2
  int32_t bw, bh;      // box size
  int32_t pw, ph;      // part width and height
  int32_t add1r, add1c;  // extra offset of the rotation-1 reference (rows, columns)
  int32_t add2r, add2c;  // the same for rotation 2
};

// Fixed-point scaling: q is the scale times 1024 and Ws the scaled window side. With q = 1474,
// R(4) is 6408 >> 10 = 6. Half and Third divide the already rounded length, so equal parts stay
// equal; Half2 doubles a part's length before scaling it. Quarter adds only an eighth of its
// divisor, so at q = 1024 a length of 15 gives 3, not 4.
struct Scaled {
  int32_t q, Ws;
  int32_t R(int32_t v) const { return (v * q + 512) >> 10; }
  int32_t Half(int32_t v) const { return (R(v) + 1) >> 1; }
  int32_t Half2(int32_t v) const { return (R(2 * v) + 1) >> 1; }
  int32_t Third(int32_t v) const { return (R(v) * 1365 + 2048) >> 12; }
  int32_t Quarter(int32_t v) const { return (v * q + 512) >> 12; }
};

Word MakeWord(int32_t x, int32_t y, int32_t bw, int32_t bh, int32_t pw, int32_t ph) {
  return {x, y, x, y, bw, bh, pw, ph, 0, 0, 0, 0};
}

inline int32_t Pos(int32_t v) { return v > 0 ? v : 0; }

struct RotRef {
  int32_t row, col, e1, e2;
};

// Turns the box inside the Ws square. Rotations 1 and 2 swap the extents and clamp the corner at 0
// before the extra offset is added; rotation 3 takes the point opposite the reference and does not
// clamp. For Ws = 20, a 6 x 5 box at (2, 3) with add1r = 6 and add1c = 5 gives row 12 + 6 = 18 and
// column 3 + 5 = 8 in rotation 1.
RotRef Rotate(const Word& w, int r, int32_t Ws) {
  switch (r) {
    case 0:
      return {w.y, w.x, w.pw, w.ph};
    case 1:
      return {Pos(Ws - w.bx - w.bw) + w.add1r, Pos(w.by) + w.add1c, w.ph, w.pw};
    case 2:
      return {Pos(w.bx) + w.add2r, Pos(Ws - w.by - w.bh) + w.add2c, w.ph, w.pw};
    default:
      return {Ws - w.y, Ws - w.x, w.pw, w.ph};
  }
}

// Upright words of one classifier at one scale; returns how many (0 when the
// stored rectangles do not fit the kind).
int BuildWords(int kind, const VfLUTHaarRects& rr, const Scaled& s, Word out[2]) {
  const Rect8 A = RectOf(rr, 0), B = RectOf(rr, 1), C = RectOf(rr, 2);
  switch (kind) {
    case 1:
    case 2:
      // Equal heights mean the parts lie side by side, otherwise they are stacked; the rectangles
      // decide this, not the kind number. The seam is scaled and one half-width is stepped back
      // from it, so the reference can be negative: A.x = 0, B.w = 1 and A.w = 6 give 1 - 3 = -2 at
      // scale 1.0.
      if (A.h == B.h) {
        int32_t hw = s.Half(A.w), H = s.R(A.h);
        out[0] = MakeWord(s.R(A.x + B.w) - hw, s.R(A.y), 2 * hw, H, hw, H);
        out[0].add1r = 2 * hw;
        out[0].add1c = H;
      } else {
        int32_t Wd = s.R(B.w), hh = s.Half(A.h);
        out[0] = MakeWord(s.R(A.x), s.R(A.y + B.h) - hh, Wd, 2 * hh, Wd, hh);
        out[0].add2r = Wd;
        out[0].add2c = 2 * hh;
      }
      return 1;
    case 3:
    case 4:
      // The middle part B is the anchor, and the outer parts are laid out from it with one common
      // rounded third.
      if (A.h == B.h) {
        int32_t tw = s.Third(A.w), H = s.R(B.h);
        out[0] = MakeWord(s.R(B.x) - tw, s.R(B.y), 3 * tw, H, tw, H);
      } else {
        int32_t Wd = s.R(B.w), th = s.Third(A.h);
        out[0] = MakeWord(s.R(B.x), s.R(B.y) - th, Wd, 3 * th, Wd, th);
      }
      return 1;
    case 5: {
      int32_t hw = s.Half(A.w), hh = s.Half(A.h);
      // C's corner is the centre where the four parts meet: C at (13, 12) with an 8 x 6 A gives
      // (13 - 4, 12 - 3) = (9, 9) at scale 1.0.
      out[0] = MakeWord(s.R(C.x) - hw, s.R(C.y) - hh, 2 * hw, 2 * hh, hw, hh);
      out[0].add1c = 2 * hh;
      out[0].add2c = 2 * hh;
      return 1;
    }
    case 6: {
      // Both parts share one pair of extents in the geometry and packed words, so their widths
      // have to match.
      if (B.w != A.w) return 0;
      int32_t hw = s.Half2(A.w), hh = s.Half2(A.h);
      int32_t x1, y1, x2, y2;
      // Parts in one column or row take the shared coordinate from A, which keeps them aligned
      // after rounding.
      if (B.x == A.x || B.y == A.y) {
        x1 = s.R(A.x);
        y1 = s.R(A.y);
        if (B.x == A.x) {
          x2 = s.R(A.x);
          y2 = s.R(B.y);
        } else {
          x2 = s.R(B.x);
          y2 = s.R(A.y);
        }
      } else if (B.y - A.y == A.h >> 1) {
        x1 = s.R(A.x);
        y1 = s.R(A.y);
        x2 = s.R(B.x);
        y2 = s.R(B.y);
      } else if (A.x < B.x) {
        // B's top-left corner is the point both parts touch, and the first part is placed back
        // from it. For 4 x 4 parts, B at (6, 8) puts the first at (2, 4) at scale 1.0, whatever
        // A's stored row.
        int32_t X0 = s.R(B.x), Y0 = s.R(B.y);
        x1 = X0 - hw;
        y1 = Y0 - hh;
        x2 = X0;
        y2 = Y0;
      } else {
        // The mirrored arrangement: the shared point is B's top-right corner.
        int32_t X0 = s.R(B.x + B.w), Y0 = s.R(B.y);
        x1 = X0;
        y1 = Y0 - hh;
        x2 = X0 - hw;
        y2 = Y0;
      }
      out[0] = MakeWord(x1, y1, hw, hh, hw, hh);
      out[1] = MakeWord(x2, y2, hw, hh, hw, hh);
      return 2;
    }
    case 7: {
      if (B.w == A.w) return 0;
      int32_t Wd = s.R(A.w), Ht = s.R(A.h);
      // The second part uses A's extents swapped, so a 5 x 3 part meets a 3 x 5 one. Both are
      // placed from B's upper corner on the side facing A, so they still touch after rounding.
      if (A.x < B.x) {
        out[0] = MakeWord(s.R(B.x) - Wd, s.R(B.y) - Ht, Wd, Ht, Wd, Ht);
        out[1] = MakeWord(s.R(B.x), s.R(B.y), Ht, Wd, Ht, Wd);
      } else {
        int32_t X0 = s.R(B.x + B.w);
        out[0] = MakeWord(X0, s.R(B.y) - Ht, Wd, Ht, Wd, Ht);
        out[1] = MakeWord(X0 - Ht, s.R(B.y), Ht, Wd, Ht, Wd);
      }
      return 2;
    }
    case 8:
    case 9:
      if (A.h == B.h) {
        int32_t tw = s.Third(A.w), H = s.R(A.h);
        // The first word starts at the whole of A but carries the extents of one third; the second
        // locates B, reusing A's row.
        out[0] = MakeWord(s.R(A.x), s.R(A.y), 3 * tw, H, tw, H);
        out[1] = MakeWord(s.R(B.x), s.R(A.y), tw, H, tw, H);
      } else {
        int32_t Wd = s.R(B.w), th = s.Third(A.h);
        out[0] = MakeWord(s.R(A.x), s.R(A.y), Wd, 3 * th, Wd, th);
        out[1] = MakeWord(s.R(A.x), s.R(B.y), Wd, th, Wd, th);
      }
      return 2;
    default:  // 10 and 11
      if (A.h == B.h) {
        int32_t qw = s.Quarter(A.w), H = s.R(A.h);
        int32_t ax = s.R(A.x), ay = s.R(A.y);
        // The first word refers to the three quarters without B, while bx keeps the start of the
        // whole so that the turned box is right. Rotation 1 reverses the order along the rows, so
        // a B at the far end comes first there and is skipped by add1r; rotation 2 keeps the order
        // and skips a B at the near end. With A.x = B.x = 2 and qw = 3, x is 5 and rotation 2
        // gives row 2 + 3 = 5.
        out[0] = MakeWord(A.x == B.x ? ax + qw : ax, ay, 4 * qw, H, qw, H);
        out[0].bx = ax;
        out[0].add1r = A.x != B.x ? qw : 0;
        out[0].add2r = A.x == B.x ? qw : 0;
        out[1] = MakeWord(s.R(B.x), ay, qw, H, qw, H);
      } else {
        int32_t Wd = s.R(B.w), qh = s.Quarter(A.h);
        out[0] = MakeWord(s.R(A.x), s.R(A.y), Wd, 4 * qh, Wd, qh);
        out[1] = MakeWord(s.R(A.x), s.R(B.y), Wd, qh, Wd, qh);
      }
      return 2;
  }
}

// Masking keeps a negative value inside its field: -2 in 10 bits becomes 1022 and leaves the
// neighbouring fields alone. The width must be below 32.
uint32_t Bits(int32_t v, int width) { return (uint32_t)v & ((1u << width) - 1u); }

// Also takes a partly built cascade, since null pointers are skipped. Blocks inside the external
// range stay with their owner, and an ext_size of 0 turns that test off. The table pointers blockA
// and blockB are not freed because they point into model data.
void FreeCascade(VfLUTHaarCascade* c, MMemMgr mem, int32_t ext_size, uintptr_t ext_base) {
  auto inside = [&](const void* p) {
    uintptr_t a = (uintptr_t)p;
    return ext_size > 0 && a >= ext_base && a <= ext_base + (uintptr_t)ext_size;
  };
  auto release = [&](void* p) {
    if (p && !inside(p)) fpvf_vfFree(&p, mem);
  };
  if (c->stages) {
    // The arrays shared by all stages are reachable only through stage 0, so they go before the
    // pointer arrays and the stages that lead to them.
    VfLUTHaarStage* s0 = &c->stages[0];
    release(s0->binning);
    release(s0->packed[0] ? s0->packed[0][0] : nullptr);
    release(s0->geometry[0] ? s0->geometry[0][0] : nullptr);
    release(s0->rects);
    // geometry[0] is the start of the stage's single pointer allocation, which also holds the
    // packed pointers.
    for (int32_t i = 0; i < c->count; i++) release(c->stages[i].geometry[0]);
  }
  release(c->inner_areas);
  release(c->stages);
  release(c);
}

}  // namespace

extern "C" {

// Works in two passes: the first reads stage headers to total the classifiers and geometry words,
// the second hands each stage its slice of the shared arrays. A non-null base marks a mirror,
// whose model stores tables for kinds 1 and 5 only. The tables are not copied, so the model bytes,
// and for a mirror the base's model too, must outlive the cascade. No length is passed, so the
// model must be complete.
VfLUTHaarCascade* fpvf_LoadLUTHidCascade(MMemMgr mem, const VfLUTHaarCascade* base,
                                         const uint8_t* model, int32_t S) {
  if (!model || S < 1) return nullptr;
  VfLUTHaarCascade* c = (VfLUTHaarCascade*)fpvf_vfAlloc(sizeof(VfLUTHaarCascade), mem);
  if (!c) return nullptr;
  memset(c, 0, sizeof(*c));
  c->count = Rd32(model + 4);
  c->width = Rd32(model + 8);
  c->height = Rd32(model + 12);
  c->subscales = S;
  const bool mirror = base != nullptr;
  // A mirror reads base->stages[i] for each of its own stages, so the base needs at least as many.
  if (c->count < 0 || (mirror && base->count < c->count)) {
    FreeCascade(c, mem, 0, 0);
    return nullptr;
  }
  c->inner_areas = (int32_t*)fpvf_vfAlloc((uint32_t)(sizeof(int32_t) * S), mem);
  // The extra entry gives FreeCascade a stage 0 to inspect even when count is 0.
  c->stages = (VfLUTHaarStage*)fpvf_vfAlloc((uint32_t)(sizeof(VfLUTHaarStage) * (c->count + 1)), mem);
  if (!c->inner_areas || !c->stages) {
    FreeCascade(c, mem, 0, 0);
    return nullptr;
  }
  memset(c->stages, 0, sizeof(VfLUTHaarStage) * (c->count + 1));
  double f = 1.0;
  for (int32_t i = 0; i < S; i++) {
    // Filled from the end, so the largest scale comes first. A width of 20 gives 18 * 18 = 324
    // last and, from 21.6 rounded to 22, 484 before it.
    int32_t v = (int32_t)((double)(c->width - 2) * f + 0.5);
    c->inner_areas[S - 1 - i] = v * v;
    f *= 1.2;
  }
  // Stage headers first, to size the shared regions.
  const uint8_t* p = model + 16;
  int32_t N = 0, M = 0;
  for (int32_t i = 0; i < c->count; i++) {
    VfLUTHaarStage* st = &c->stages[i];
    st->count = Rd32(p);
    for (int k = 0; k < VF_HAAR_KINDS; k++) st->kinds[k] = Rd32(p + 4 + 4 * k);
    st->threshold = Rd32(p + 48);
    const int32_t n = st->count, c5 = st->kinds[4];
    const int32_t tables = mirror ? st->kinds[0] + c5 : n;
    // A classifier takes 16 bytes, or 20 for kind 5 with its third rectangle, and a table takes 48
    // two-byte entries. A base stage with one classifier of each kind spans 52 + 160 + 20 + 1056 =
    // 1288 bytes. The second pass must advance by the same amount.
    p += 52 + 16 * (n - c5) + 20 * c5 + 96 * tables;
    N += n;
    M += StageGeometryWords(st->kinds, n);
  }
  if (c->count == 0) return c;
  const uint32_t nN = (uint32_t)N, nM = (uint32_t)M;
  VfLUTHaarRects* rects = (VfLUTHaarRects*)fpvf_vfAlloc(24 * nN + 8, mem);
  VfLUTHaarBinning* bins = (VfLUTHaarBinning*)fpvf_vfAlloc(8 * nN + 8, mem);
  uint32_t* packed = (uint32_t*)fpvf_vfAlloc(4 * 4 * nN + 8, mem);
  int32_t* geom = (int32_t*)fpvf_vfAlloc(4 * 4 * (uint32_t)S * nM + 8, mem);
  // Attached now so that FreeCascade can find them; packed and geom become reachable only once
  // stage 0 has its pointer arrays, so until then failures free them directly.
  c->stages[0].rects = rects;
  c->stages[0].binning = bins;
  bool ok = rects && bins && packed && geom;
  if (!ok) {
    fpvf_vfFree(&packed, mem);
    fpvf_vfFree(&geom, mem);
    c->stages[0].packed[0] = nullptr;
    FreeCascade(c, mem, 0, 0);
    return nullptr;
  }
  p = model + 16;
  int32_t done_n = 0, done_m = 0;
  for (int32_t i = 0; i < c->count; i++) {
    VfLUTHaarStage* st = &c->stages[i];
    const int32_t n = st->count;
    void** arrays = (void**)fpvf_vfAlloc((uint32_t)(8 * sizeof(void*) * S), mem);
    if (!arrays) {
      if (i == 0) {
        fpvf_vfFree(&packed, mem);
        fpvf_vfFree(&geom, mem);
      }
      FreeCascade(c, mem, 0, 0);
      return nullptr;
    }
    for (int r = 0; r < 4; r++) {
      st->geometry[r] = (int32_t**)(arrays + (size_t)r * S);
      st->packed[r] = (uint32_t**)(arrays + (size_t)(4 + r) * S);
      for (int32_t j = 0; j < S; j++) {
        // Ordered by rotation, then sub-scale, then stage, so one stage's blocks for neighbouring
        // sub-scales lie nM words apart.
        st->geometry[r][j] = geom + ((size_t)r * S + j) * nM + done_m;
        // The packed pointer is the same for each sub-scale, because only one set per rotation is
        // stored.
        st->packed[r][j] = packed + (size_t)r * nN + done_n;
      }
    }
    st->binning = bins + done_n;
    st->rects = rects + done_n;
    const uint8_t* f8 = p + 52;
    int32_t idx = 0;
    for (int k = 0; k < VF_HAAR_KINDS; k++) {
      for (int32_t m = 0; m < st->kinds[k]; m++, idx++) {
        VfLUTHaarRects* rr = &st->rects[idx];
        memset(rr, 0, sizeof(*rr));
        int nrect = k == 4 ? 3 : 2;
        for (int q = 0; q < nrect; q++) memcpy(rr->slot[q], f8 + 4 * q, 4);
        int32_t t = Rd32(f8 + 4 * nrect), gain = Rd32(f8 + 4 * nrect + 4);
        // 8192 is half of 1 << 14, so the shift in vfBinOf rounds to nearest. The unsigned
        // subtraction wraps instead of overflowing.
        st->binning[idx].bias = (int32_t)(8192u - (uint32_t)t);
        st->binning[idx].gain = gain;
        f8 += 4 * nrect + 8;
      }
    }
    st->blockA = (const int16_t*)f8;
    // A base model stores the remaining tables straight after those of kinds 1 and 5.
    if (mirror)
      st->blockB = base->stages[i].blockB;
    else
      st->blockB = (const int16_t*)(f8 + 96 * (st->kinds[0] + st->kinds[4]));
    const int32_t c5 = st->kinds[4];
    p += 52 + 16 * (n - c5) + 20 * c5 + 96 * (mirror ? st->kinds[0] + c5 : n);
    done_n += n;
    done_m += StageGeometryWords(st->kinds, n);
  }
  return c;
}

// Writes the element offsets for the width of sum, so it must run again when that width changes.
// Rows are taken to be exactly that many elements long, without padding. Row 3, column 2 at width
// 51 becomes offset 155.
void fpvf_vfInitialCascade(VfLUTHaarCascade* c, const VfImage* sum, const VfImage* sqsum,
                           const VfImage* shortsum) {
  fpvf_vfGetMat(sum, &c->sum, nullptr);
  fpvf_vfGetMat(sqsum, &c->sqsum, nullptr);
  fpvf_vfGetMat(shortsum, &c->shortsum, nullptr);
  const int32_t P = sum->width;
  if (c->count < 1) return;
  const int32_t S = c->subscales;
  double s = 1.0;
  for (int32_t j = 0; j < S - 1; j++) s *= 1.2;
  // Runs from the largest scale down to 1.0, the order of inner_areas; the 0.99 bound leaves room
  // for rounding error in the repeated multiplication. For five sub-scales s starts at 2.0736,
  // giving q = 2123 and, for width 20, a side of 41.
  for (int32_t j = 0; j < S && s > 0.99; j++, s *= 0.8333333333333334) {
    Scaled sc{(int32_t)(1024.0 * s), (int32_t)((double)c->width * s + 0.5)};
    const bool last = j == S - 1;
    for (int32_t i = 0; i < c->count; i++) {
      VfLUTHaarStage* st = &c->stages[i];
      int32_t* g[4];
      // Write cursors, one per rotation, that run on through all classifiers of the stage.
      for (int r = 0; r < 4; r++) g[r] = st->geometry[r][j];
      int32_t idx = 0;
      for (int k = 0; k < VF_HAAR_KINDS; k++) {
        for (int32_t m = 0; m < st->kinds[k]; m++, idx++) {
          Word w[2];
          int nw = BuildWords(k + 1, st->rects[idx], sc, w);
          for (int r = 0; r < 4; r++) {
            RotRef a = Rotate(w[0], r, sc.Ws);
            if (nw >= 1) {
              *g[r]++ = a.row * P + a.col;
              *g[r]++ = a.e1;
              *g[r]++ = P * a.e2;
            }
            RotRef b = a;
            if (nw == 2) {
              b = Rotate(w[1], r, sc.Ws);
              *g[r]++ = b.row * P + b.col;
              if (k == 6) {
                *g[r]++ = b.e1;
                *g[r]++ = P * b.e2;
              }
            }
            if (!last || nw == 0) continue;
            int32_t r1 = a.row, c1 = a.col, r2 = b.row, c2 = b.col;
            // Turned positions are clamped before packing, while upright ones keep their sign and
            // are only masked.
            if (r != 0) {
              r1 = Pos(r1);
              c1 = Pos(c1);
              r2 = Pos(r2);
              c2 = Pos(c2);
            }
            uint32_t word;
            // Kinds 1 to 5 have one position and give its column and row 10 bits each; the others
            // fit two positions into the same 20 bits, 5 per coordinate. Only the first part's
            // extents are packed.
            if (k < 5)
              word = Bits(c1, 10) | Bits(r1, 10) << 10 | Bits(a.e1, 5) << 20 | Bits(a.e2, 7) << 25;
            else
              word = Bits(c1, 5) | Bits(c2, 5) << 5 | Bits(r1, 5) << 10 | Bits(r2, 5) << 15 |
                     Bits(a.e1, 5) << 20 | Bits(a.e2, 7) << 25;
            st->packed[r][j][idx] = word;
          }
        }
      }
    }
  }
}

// Accepts null. A mirror and its base can be released in either order, as the shared tables are
// neither read nor freed here.
void fpvf_ReleaseLUTHidCascade(VfLUTHaarCascade* c, MMemMgr mem, int32_t ext_size,
                               uintptr_t ext_base) {
  if (c) FreeCascade(c, mem, ext_size, ext_base);
}

}  // extern "C"
