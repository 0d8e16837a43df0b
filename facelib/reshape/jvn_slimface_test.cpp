// The slender-face row kernels and drivers against a pixel-by-pixel working of their
// rules: rows from the middle down with their mirrors, columns from the middle out with
// their mirrors, the 0.6 floor and the band, the turned kernels' two sides, bilinear,
// linear and nearest luma, chroma copied by layout; sample positions past the region
// sample its border pixels.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "jvn_distort.h"
#include "jvn_math.h"
#include "jvn_simd.h"
#include "jvn_slimface.h"
#include "jvn_test_support.h"

namespace {

// Works out in plain scalar code the picture the sharp chin should give, then compares whole
// buffers with what jvnCallForModel leaves. Noise makes seeded frames and PlanesOf exposes their
// planes; SlimReference::Run derives each row's gains, and Row turns them into luma and chroma
// samples. Every quantity is Q15 and products go through Mul, whose 64-bit product and flooring
// shift fix the rounding, so reordering multiplications can change expected bytes. The second test
// calls row kernels directly and uses the planar output as the expected result for the semi-planar
// ones.
int32_t Mul(int64_t a, int64_t b) { return static_cast<int32_t>((a * b) >> 15); }

// Borrowed plane pointers without ownership: they hold only while the image they came from lives
// and its buffer is not reallocated.
struct Planes {
  uint8_t* p[3];
  int32_t pitch[3];
};

// The model run of the sharp chin over a whole frame, worked out from the rules.
class SlimReference {
 public:
  SlimReference(uint32_t fmt, int32_t w, int32_t h, const JvnDistortCtx& ctx, int32_t mode, const Planes& src,
                const Planes& dst)
      : fmt_(fmt), w_(w), h_(h), ctx_(ctx), mode_(mode), s_(src), d_(dst) {
    packed_ = fmt == 0x501 || fmt == 0x506;
    semi_ = fmt == 0x801 || fmt == 0x802 || fmt == 0x803;
    is422_ = fmt == 0x603 || fmt == 0x803;
    // Odd heights round down in 4:2:0: h 27 gives 13 chroma rows, so the fourteenth row that
    // AnySize allocates is neither read nor written.
    chromaRows_ = packed_ || is422_ ? h : h / 2;
    // A step is the share of the half-width that one column covers, with 1 added after the
    // truncating division. For w 48 it is 65536 / 48 + 1 = 1366, so the outermost column walked,
    // 23 steps out, lies at 31418, still below 32768.
    stepX_ = 65536 / w + 1, stepY_ = 65536 / h + 1;
    invX_ = JVN_Inverse(stepX_), invY_ = JVN_Inverse(stepY_);
  }

  void Run() {
    const int32_t o = ctx_.orientation;
    // An orientation outside 1 to 4 leaves the destination as it was; the test counts on this for
    // orientation 5.
    if (o < 1 || o > 4) return;
    turned_ = o == 2 || o == 3;
    // One axis is scaled by its inverse step here. The other is scaled further down, after the
    // row's position has entered its gain, and scaling both here would change the intermediate
    // rounding.
    const int32_t ax = turned_ ? Mul(ctx_.strength, invX_) >> 5 : ctx_.strength;
    const int32_t ay = turned_ ? ctx_.strength2 : Mul(ctx_.strength2, invY_) >> 5;
    video_ = semi_ && mode_ == 1 && (fmt_ == 0x801 || fmt_ == 0x802);
    // For h 36, r runs from 18 to 34 and its mirrors from 17 to 1, so the first and last rows keep
    // their luma. For h 27 the first r, 13, is its own mirror and that row is worked twice.
    for (int32_t r = h_ / 2; r <= h_ - 2; ++r) {
      const int32_t v = (r - h_ / 2 + 1) * stepY_;
      vv_ = Mul(v, v);
      // v starts one step out, so the first row already has a nonzero amplitude; taking that step
      // off again gives row h / 2 an offset of 0.
      rowPos_ = Mul(v - stepY_, invY_);
      if (!turned_) {
        yAmp_ = Mul(v, ay);
        // The horizontal gain changes linearly with height, as 0.6 plus or minus v / 2. Towards
        // the edges it nears 1.1 times the strength on one side and 0.1 on the other; orientation
        // 4 swaps the sides.
        const int32_t gPlus = Mul(Mul((v >> 1) + 19661, ax), invX_);
        const int32_t gMinus = Mul(Mul(((-v) >> 1) + 19661, ax), invX_);
        gRow_ = o == 1 ? gPlus : gMinus;
        gMirror_ = o == 1 ? gMinus : gPlus;
      } else {
        xAmp_ = ax;
        yAmp_ = Mul(Mul(v, ay), invY_);
      }
      Row(r);
    }
  }

 private:
  int32_t LumaByte(int32_t x) const {
    // The 0x506 layout keeps the second luma of a pair first: column 0 is at byte 2, column 1 at
    // byte 0 and column 2 at byte 6.
    if (fmt_ == 0x506) return (x & 1) ? 2 * x - 2 : 2 * x + 2;
    return packed_ ? 2 * x : x;
  }
  int32_t L(int32_t x, int32_t y) const {
    x = std::clamp(x, 0, w_ - 1), y = std::clamp(y, 0, h_ - 1);
    return s_.p[0][y * s_.pitch[0] + LumaByte(x)];
  }
  // Unlike L this does not clamp, so the caller must stay inside the plane; Row passes columns 2
  // to w - 2 and rows 1 to h - 2.
  void Put(int32_t x, int32_t y, int32_t v) { d_.p[0][y * d_.pitch[0] + LumaByte(x)] = static_cast<uint8_t>(v); }
  // A base pixel before the first is the first exactly, one past the last but one the last exactly.
  static void Clamp(int32_t* b, int32_t* f, int32_t size) {
    if (*b < 0) *b = 0, *f = 0;
    if (*b > size - 2) *b = size - 2, *f = 32768;
  }
  int32_t Bilinear(int32_t bx, int32_t fx, int32_t by, int32_t fy) const {
    Clamp(&bx, &fx, w_);
    Clamp(&by, &fy, h_);
    // Each row sum is at most 255 * 32768 and fits 32 bits, but its product with fy does not,
    // hence the 64-bit step below. Between samples 100 and 200, fx 8192 gives 4096000, which is
    // 125 after the final shift.
    const int32_t top = L(bx, by) * 32768 + (L(bx + 1, by) - L(bx, by)) * fx;
    const int32_t bottom = L(bx, by + 1) * 32768 + (L(bx + 1, by + 1) - L(bx, by + 1)) * fx;
    return (top + static_cast<int32_t>((int64_t{bottom - top} * fy) >> 15)) >> 15;
  }
  int32_t AlongY(int32_t x, int32_t by, int32_t fy) const {
    Clamp(&by, &fy, h_);
    // Gives the same value as Bilinear with fx 0: the difference is scaled by 32768 before it
    // meets fy, so the same low bits are dropped.
    return (L(x, by) * 32768 + static_cast<int32_t>((int64_t{(L(x, by + 1) - L(x, by)) * 32768} * fy) >> 15)) >> 15;
  }

  void PlanarChroma(int32_t cx, int32_t cy, int32_t dx, int32_t dy) {
    const int32_t cw = (w_ + 1) / 2;
    cx = std::clamp(cx, 0, cw - 1), cy = std::clamp(cy, 0, chromaRows_ - 1);
    // A source position is pulled to the border, but a target outside the plane is dropped,
    // because clamping it would overwrite a border sample with a stranger's chroma.
    if (dx < 0 || dx >= cw || dy < 0 || dy >= chromaRows_) return;
    for (int32_t p = 1; p <= 2; ++p) {
      const uint8_t v = s_.p[p][cy * s_.pitch[p] + cx];
      d_.p[p][dy * d_.pitch[p] + dx] = v;
      if (is422_ && dy + 1 < chromaRows_) d_.p[p][(dy + 1) * d_.pitch[p] + dx] = v;
    }
  }
  void SemiChroma(int32_t sx, int32_t sy, int32_t dx, int32_t dy) {
    // A trailing odd column has no pair here: w 41 gives 40, so the last pair read or written
    // starts at byte 38.
    const int32_t pairs = w_ & ~1;
    sx = std::clamp(sx, 0, std::max(0, pairs - 2)), sy = std::clamp(sy, 0, chromaRows_ - 1);
    if (dx < 0 || dx > pairs - 2 || dy < 0 || dy >= chromaRows_) return;
    for (int32_t row = dy; row <= (is422_ ? dy + 1 : dy) && row < chromaRows_; ++row) {
      for (int32_t b = 0; b < 2; ++b) d_.p[1][row * d_.pitch[1] + dx + b] = s_.p[1][sy * s_.pitch[1] + sx + b];
    }
  }
  void PackedChroma(int32_t b, int32_t sy, int32_t col, int32_t dy) {
    b = std::clamp(b, 0, w_ - 1), sy = std::clamp(sy, 0, h_ - 1);
    // Either packed layout has its chroma at bytes 1 and 3 of the four-byte pair, so columns 30
    // and 31 both read bytes 61 and 63.
    const uint8_t c1 = s_.p[0][sy * s_.pitch[0] + (b & ~1) * 2 + 1], c3 = s_.p[0][sy * s_.pitch[0] + (b & ~1) * 2 + 3];
    // The row below is filled too, because After lets packed chroma through only when r is even.
    for (int32_t row = dy; row <= dy + 1 && row < h_; ++row) {
      d_.p[0][row * d_.pitch[0] + (col & ~1) * 2 + 1] = c1;
      d_.p[0][row * d_.pitch[0] + (col & ~1) * 2 + 3] = c3;
    }
  }
  // Chroma after the luma of (col, y) of base pixel b in source row sy. Mirrored
  // columns name their unmirrored column c and base ix.
  void After(int32_t col, int32_t y, int32_t b, int32_t sy, int32_t crow, bool mirrored, int32_t ix, int32_t c) {
    if (packed_) {
      // One copy serves a pair and two rows, so only odd target columns trigger it. evenRow_
      // describes r even when y is the mirror row.
      if (evenRow_ && (col & 1)) PackedChroma(b, sy, col, y);
      return;
    }
    if (!chromaRow_) return;
    // In 4:2:0 the luma displacement is halved with a flooring shift: from y 20 to sy 23 adds one
    // chroma row, while from 20 to 17 takes off two.
    const int32_t srcRow = is422_ ? sy : crow + ((sy - y) >> 1);
    if (semi_) {
      SemiChroma(mirrored ? (w_ - 1 - ix) & ~1 : b & ~1, srcRow, mirrored ? (c & ~1) + ((w_ - 2 * c) & ~1) : col & ~1,
                 crow);
      return;
    }
    if (!mirrored) {
      PlanarChroma(b >> 1, srcRow, col >> 1, crow);
    } else {
      // The two forms round differently and must not be merged. For w 48 and ix 31 the turned one
      // gives 16 >> 1 = 8, the upright one 15 + (-15 >> 1) = 7.
      PlanarChroma(turned_ ? (w_ - 1 - ix) >> 1 : (ix >> 1) + ((w_ - 2 * ix - 1) >> 1), srcRow,
                   (c >> 1) + ((w_ - 2 * c) >> 1), crow);
    }
  }

  // The order of the writes is part of the result: when source and destination are the same
  // planes, a later sample can read a pixel already written. Each column does c and its mirror on
  // row r, then both on row rm, with chroma straight after each luma.
  void Row(int32_t r) {
    const int32_t rm = h_ - 1 - r;
    chromaRow_ = (rm & 1) != 0;
    evenRow_ = (r & 1) == 0;
    // The division truncates toward zero, and a shift would not do the same: h 36 and r 20 give 10
    // + (-5 / 2) = 8, where a flooring shift would give 7.
    const int32_t cr = is422_ ? r : r / 2, crm = is422_ ? rm : cr + (h_ - 2 * r - 1) / 2;
    const bool band = !turned_ && (fmt_ == 0x506 || (!packed_ && !semi_));
    for (int32_t c = w_ / 2; c < w_ - 1; ++c) {
      const int32_t u = (c - w_ / 2 + 1) * stepX_, colPos = (c - w_ / 2) * Mul(stepX_, invX_);
      const int32_t uu = Mul(u, u), t = uu + vv_;
      // The region's inscribed ellipse ends here. u only grows with c, so no later column of this
      // row can fall inside again.
      if (t >= 32768) return;
      // Mirroring is about w - c, not w - 1 - c. With w 48, c runs from 24 to 46 and mc from 24 to
      // 2, so the middle column is written twice and the later value stays.
      const int32_t mc = w_ - c;
      if (turned_) {
        const int32_t k = 32768 - t, a = Mul(u, k);
        const int32_t x = colPos + Mul(a, xAmp_);
        // The two sides of a turned face get gains of 0.6 plus and minus u / 2. The narrow one is
        // derived by subtracting from the wide one, so it inherits that rounding. Orientation 2
        // puts the wide side at c, orientation 3 at mc.
        const int32_t wide = rowPos_ + Mul((u >> 1) + 19661, Mul(k, yAmp_)), narrow = wide - Mul(a, yAmp_);
        const bool rightWide = ctx_.orientation == 2;
        const int32_t yc = rightWide ? wide : narrow, ym = rightWide ? narrow : wide;
        const int32_t ix = w_ / 2 + (x >> 15), fx = x & 32767;
        // The mirror row's base is Rc - 1. With h 36 and yc at 0.3 pixels, iyc is 18 and Rc is 17,
        // so base 16 with fraction 0.7 samples 16.7, as far above row 17 as the other sample is
        // below row 18.
        const int32_t iyc = h_ / 2 + (yc >> 15), fyc = yc & 32767, Rc = h_ - h_ / 2 + ((-yc) >> 15);
        const int32_t iym = h_ / 2 + (ym >> 15), fym = ym & 32767, Rm = h_ - h_ / 2 + ((-ym) >> 15);
        if (semi_) {
          // Across the face only: along y, linear or (video) nearest.
          const bool chroma = chromaRow_ && (!video_ || (c & 1));
          auto down = [&](int32_t col, int32_t iy, int32_t fy) { return video_ ? L(col, iy) : AlongY(col, iy, fy); };
          auto up = [&](int32_t col, int32_t R, int32_t yv) {
            return video_ ? L(col, R - 1) : AlongY(col, R - 1, (-yv) & 32767);
          };
          auto srcRow = [&](int32_t crow, int32_t from, int32_t to) {
            return crow + (is422_ ? from - to : (from - to) >> 1);
          };
          // Byte offsets of the pairs that hold c and its mirror: w 48 and c 25 give 24 and 24 - 2
          // = 22, the pair of column 23.
          const int32_t dc = c & ~1, dm = (c & ~1) + ((w_ - 2 * c) & ~1);
          Put(c, r, down(c, iyc, fyc));
          if (chroma) SemiChroma(dc, srcRow(cr, iyc, r), dc, cr);
          Put(mc, r, down(mc, iym, fym));
          if (chroma) SemiChroma(dm, srcRow(cr, iym, r), dm, cr);
          Put(c, rm, up(c, Rc, yc));
          if (chroma) SemiChroma(dc, srcRow(crm, Rc - 1, rm), dc, crm);
          Put(mc, rm, up(mc, Rm, ym));
          if (chroma) SemiChroma(dm, srcRow(crm, Rm - 1, rm), dm, crm);
          continue;
        }
        Put(c, r, Bilinear(ix, fx, iyc, fyc));
        After(c, r, ix, iyc, cr, false, 0, 0);
        // Reflecting the position flips base and fraction together. For w 48, x at 30.25 is base
        // 30 with 8192; its mirror is base 17 with 24576, or 17.75.
        Put(mc, r, Bilinear(w_ - 1 - ix, 32768 - fx, iym, fym));
        After(mc, r, w_ - 1 - ix, iym, cr, true, ix, c);
        Put(c, rm, Bilinear(ix, fx, Rc - 1, 32768 - fyc));
        After(c, rm, ix, Rc - 1, crm, false, 0, 0);
        Put(mc, rm, Bilinear(w_ - 1 - ix, 32768 - fx, Rm - 1, 32768 - fym));
        After(mc, rm, w_ - 1 - ix, Rm - 1, crm, true, ix, c);
        continue;
      }
      int32_t tc = t;
      if (!semi_) {
        // Below 0.6 the distance is held at 0.6, so the middle of the face moves with a constant
        // factor of 0.4 instead of ever more strongly.
        tc = std::max(t, 19661);
        // The band lies where tc is still at its floor, since uu + vv_ stays under 11577 there. It
        // weakens the shift most at its inner edge, by (9830 - 6555) >> 1 = 1637, and fades to
        // nothing at uu 9830.
        if (band && uu >= 6555 && uu < 9830 && vv_ < 1747) tc += (9830 - uu) >> 1;
      }
      const int32_t a = Mul(u, 32768 - tc);
      const int32_t xr = colPos + Mul(a, gRow_), xm = colPos + Mul(a, gMirror_);
      const int32_t y = rowPos_ + yAmp_ - Mul(tc, yAmp_);
      const int32_t ix = w_ / 2 + (xr >> 15), fx = xr & 32767, ixm = w_ / 2 + (xm >> 15), fxm = xm & 32767;
      if (semi_) {
        // The luma row is not displaced; linear along x, or nearest for video.
        auto put = [&](int32_t col, int32_t yy, int32_t b, int32_t f, bool mirror) {
          if (mirror) b = w_ - 1 - b, f = 32768 - f;
          const uint8_t* s = s_.p[0] + yy * s_.pitch[0];
          int32_t value;
          if (video_) {
            value = s[std::clamp(b, 0, w_ - 1)];
          } else {
            Clamp(&b, &f, w_);
            value = (s[b] * 32768 + (s[b + 1] - s[b]) * f) >> 15;
          }
          d_.p[0][yy * d_.pitch[0] + col] = static_cast<uint8_t>(value);
        };
        const bool chroma = chromaRow_ && (!video_ || (c & 1));
        const int32_t dm = (c & ~1) + ((w_ - 2 * c) & ~1);
        put(c, r, ix, fx, false);
        if (chroma) SemiChroma(ix & ~1, cr, c & ~1, cr);
        put(mc, r, ix, fx, true);
        if (chroma) SemiChroma((ix & ~1) + ((w_ - 2 * ix - 1) & ~1), cr, dm, cr);
        put(c, rm, ixm, fxm, false);
        if (chroma) SemiChroma(ixm & ~1, crm, c & ~1, crm);
        put(mc, rm, ixm, fxm, true);
        if (chroma) SemiChroma((ixm & ~1) + ((w_ - 2 * ixm - 1) & ~1), crm, dm, crm);
        continue;
      }
      const int32_t iy = h_ / 2 + (y >> 15), fy = y & 32767, R = h_ - h_ / 2 + ((-y) >> 15);
      Put(c, r, Bilinear(ix, fx, iy, fy));
      After(c, r, ix, iy, cr, false, 0, 0);
      Put(mc, r, Bilinear(w_ - 1 - ix, 32768 - fx, iy, fy));
      After(mc, r, w_ - 1 - ix, iy, cr, true, ix, c);
      Put(c, rm, Bilinear(ixm, fxm, R - 1, 32768 - fy));
      After(c, rm, ixm, R, crm, false, 0, 0);
      Put(mc, rm, Bilinear(w_ - 1 - ixm, 32768 - fxm, R - 1, 32768 - fy));
      After(mc, rm, w_ - 1 - ixm, R, crm, true, ixm, c);
    }
  }

  uint32_t fmt_;
  int32_t w_, h_;
  JvnDistortCtx ctx_;
  int32_t mode_;
  Planes s_, d_;
  bool packed_ = false, semi_ = false, is422_ = false, turned_ = false, video_ = false;
  // Set by Row for the current r and read by After, which therefore gives meaningful chroma only
  // while Row is running.
  bool chromaRow_ = false, evenRow_ = false;
  int32_t chromaRows_ = 0, stepX_ = 0, stepY_ = 0, invX_ = 0, invY_ = 0;
  int32_t vv_ = 0, rowPos_ = 0, yAmp_ = 0, xAmp_ = 0, gRow_ = 0, gMirror_ = 0;
};

// Takes a non-const image because the planes may serve as destination. A copied image has its own
// buffer and needs its own call.
Planes PlanesOf(jvntest::Image& m) {
  return Planes{{m.img.ppu8Plane[0], m.img.ppu8Plane[1], m.img.ppu8Plane[2]},
                {m.img.pi32Pitch[0], m.img.pi32Pitch[1], m.img.pi32Pitch[2]}};
}

// A frame of any size: packed rows and semi-planar chroma rows of whole pairs, planar
// chroma rows of (w + 1) / 2 samples.
jvntest::Image AnySize(uint32_t fmt, int32_t w, int32_t h) {
  jvntest::Image m;
  m.img.u32PixelFormat = fmt, m.img.i32Width = w, m.img.i32Height = h;
  // Rounds up where Blank rounds down: 41 x 27 gets packed rows of 84 bytes, 21 planar or 42
  // interleaved chroma bytes per row, and 14 chroma rows in 4:2:0.
  const int32_t pairs = (w + 1) / 2, rows = (fmt == 0x603 || fmt == 0x803) ? h : (h + 1) / 2;
  std::vector<std::pair<int32_t, int32_t>> planes;  // pitch, rows
  if (fmt == 0x501 || fmt == 0x506) {
    planes = {{4 * pairs, h}};
  } else if (fmt == 0x601 || fmt == 0x603) {
    planes = {{w, h}, {pairs, rows}, {pairs, rows}};
  } else {
    planes = {{w, h}, {2 * pairs, rows}};
  }
  size_t total = 0;
  for (size_t p = 0; p < planes.size(); ++p) {
    m.offsets.push_back(total);
    m.img.pi32Pitch[p] = planes[p].first;
    total += size_t(planes[p].first) * planes[p].second;
  }
  m.bytes.assign(total, 0);
  // Must follow the assign, which allocates the block that the plane pointers refer to.
  m.Rebase();
  return m;
}

// The same arguments give the same bytes, which lets the test rebuild a frame after it has been
// overwritten.
jvntest::Image Noise(uint32_t fmt, int32_t w, int32_t h, uint32_t seed) {
  jvntest::Image m = AnySize(fmt, w, h);
  std::mt19937 rng(seed);
  // Smooth luma (so that the displacement shows) with noise on top, random chroma.
  for (uint8_t& b : m.bytes) b = static_cast<uint8_t>(rng());
  for (int32_t y = 0; y < h; ++y) {
    // The sum peaks at 199 + 39 = 238, so the cast never wraps and the ramp has no false edges
    // from overflow.
    for (int32_t x = 0; x < w; ++x) m.Y(x, y) = static_cast<uint8_t>((x * 5 + y * 3) % 200 + rng() % 40);
  }
  return m;
}

}  // namespace

// Every layout, orientation (5: none), both modes, strong and ordinary strengths, in
// place and into another frame, in the vector and the scalar coordinate forms.
TEST(JvnSlimface, SharpChinMatchesItsPixelByPixelWorking) {
  // The last size is odd both ways, which exercises the rounding of pairs and chroma rows and the
  // row that is its own mirror.
  struct Size {
    int32_t w, h;
  } sizes[] = {{48, 36}, {40, 26}, {41, 27}};
  for (uint32_t fmt : {0x501u, 0x506u, 0x601u, 0x603u, 0x801u, 0x802u, 0x803u}) {
    for (const Size& sz : sizes) {
      for (int32_t orientation = 1; orientation <= 5; ++orientation) {
        for (int32_t mode : {1, 2}) {
          for (int32_t intensity : {100, 400}) {
            for (bool inPlace : {false, true}) {
              for (JvnSimdMode simd : {JvnSimdMode::kOn, JvnSimdMode::kOff}) {
                const uint32_t seed = fmt + sz.w * 7 + orientation * 131 + intensity;
                jvntest::Image src = Noise(fmt, sz.w, sz.h, seed);
                jvntest::Image dst = Noise(fmt, sz.w, sz.h, seed + 1);
                // The expected image starts from whatever the call will write over, so pixels that
                // should stay untouched are compared as well.
                jvntest::Image want = inPlace ? src : dst;
                JvnDistortCtx ctx{};
                ctx.orientation = orientation;
                // The reference takes its strengths from this context, so it checks how they are
                // applied and not how the intensity is converted.
                jvnInitSharpChin(intensity, &ctx);
                {
                  // In place, both plane sets must point into want, so that the reference reads
                  // back its own writes just as the call does.
                  jvntest::Image from = inPlace ? want : src;
                  Planes s = PlanesOf(inPlace ? want : from), d = PlanesOf(want);
                  SlimReference(fmt, sz.w, sz.h, ctx, mode, s, d).Run();
                }
                const Rect r{0, 0, sz.w, sz.h};
                JvnSetSimdMode(simd);
                const int32_t rc =
                    jvnCallForModel(nullptr, &ctx, &r, &src.img, inPlace ? nullptr : &dst.img, JVN_MODEL_SHARP_CHIN,
                                    mode, fmt);
                // Restored before the first assertion, because a failing ASSERT returns from the
                // test and would leave the forced mode set for later tests.
                JvnSetSimdMode(JvnSimdMode::kAuto);
                ASSERT_EQ(rc, 0);
                const jvntest::Image& got = inPlace ? src : dst;
                const jvntest::Image& before = inPlace ? Noise(fmt, sz.w, sz.h, seed) : Noise(fmt, sz.w, sz.h, seed + 1);
                if (orientation <= 4) {
                  // Without this, a reference and a driver that both did nothing would agree and
                  // pass.
                  ASSERT_NE(before.bytes, got.bytes) << "nothing moved";
                } else {
                  ASSERT_EQ(before.bytes, got.bytes) << "orientation 5 moved pixels";
                }
                ASSERT_EQ(want.bytes, got.bytes)
                    << std::hex << fmt << std::dec << " " << sz.w << "x" << sz.h << " orientation " << orientation
                    << " mode " << mode << " intensity " << intensity << (inPlace ? " in place" : " into another")
                    << (simd == JvnSimdMode::kOn ? " vector" : " scalar");
              }
            }
          }
        }
      }
    }
  }
}

// The two semi-planar turned kernels that no driver picks move both axes like the
// planar turned kernels, with the same nearest chroma: on the same picture they give the
// planar kernels' luma and, pair by pair, the planar U and V samples.
TEST(JvnSlimface, SemiPlanarTurnedKernelsAreThePlanarOnesWithInterleavedChroma) {
  struct Case {
    JvnRowKernel semi, planar;
    uint32_t semiFmt, planarFmt;
  } cases[] = {
      {jvnProcessOneRow_YUV_LP_Slimface_90, jvnProcessOneRow_YUVPlanar_Slimface_90, 0x801, 0x601},
      {jvnProcessOneRow_YUV_LP_Slimface_270, jvnProcessOneRow_YUVPlanar_Slimface_270, 0x801, 0x601},
      {jvnProcessOneRow_YUV_LP_Slimface_90, jvnProcessOneRow_YUVPlanar_Slimface_90, 0x803, 0x603},
      {jvnProcessOneRow_YUV_LP_Slimface_270, jvnProcessOneRow_YUVPlanar_Slimface_270, 0x803, 0x603},
  };
  const int32_t w = 32, h = 26;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.semiFmt << (c.semi == cases[0].semi ? " 90" : " 270"));
    const int32_t rows = c.semiFmt == 0x803 ? h : h / 2, cw = w / 2;
    std::mt19937 rng(c.semiFmt + (c.semi == cases[0].semi ? 0 : 1));
    std::vector<uint8_t> y(w * h), u(cw * rows), v(cw * rows);
    for (auto* plane : {&y, &u, &v})
      for (uint8_t& b : *plane) b = static_cast<uint8_t>(rng());
    std::vector<uint8_t> uv(w * rows);
    for (int32_t k = 0; k < cw * rows; ++k) uv[2 * k] = u[k], uv[2 * k + 1] = v[k];
    // The outputs start as copies of the input, so columns outside the ellipse still compare
    // equal.
    std::vector<uint8_t> py = y, pu = u, pv = v, sy = y, suv = uv;
    const JvnSlimImage planar{c.planarFmt, w, h, {y.data(), u.data(), v.data()}, {w, cw, cw},
                              {py.data(), pu.data(), pv.data()}, {w, cw, cw}};
    const JvnSlimImage semi{c.semiFmt, w, h, {y.data(), uv.data(), nullptr}, {w, w, 0},
                            {sy.data(), suv.data(), nullptr}, {w, w, 0}};
    // Row values as the drivers derive them for strengths 0.4 and 0.8.
    const int32_t stepX = 65536 / w + 1, stepY = 65536 / h + 1, invX = JVN_Inverse(stepX), invY = JVN_Inverse(stepY);
    for (int32_t r = h / 2; r <= h - 2; ++r) {
      const int32_t vq = (r - h / 2 + 1) * stepY;
      JvnSlimRow row{};
      // Gains for the upright orientations stay zero; the turned kernels are given xAmp and yAmp,
      // formed as in SlimReference::Run.
      row.r = r, row.vv = Mul(vq, vq), row.rowPos = Mul(vq - stepY, invY);
      row.xAmp = Mul(13107, invX) >> 5, row.yAmp = Mul(Mul(vq, 26214), invY);
      row.stepX = stepX, row.invX = invX, row.step = 2;
      c.planar(&planar, &row);
      c.semi(&semi, &row);
    }
    ASSERT_NE(py, y) << "nothing moved";
    EXPECT_EQ(sy, py);
    std::vector<uint8_t> want(w * rows);
    for (int32_t k = 0; k < cw * rows; ++k) want[2 * k] = pu[k], want[2 * k + 1] = pv[k];
    ASSERT_NE(want, uv) << "no chroma moved";
    EXPECT_EQ(suv, want);
  }
}
