// The tuned forms of the resizer rows and the pyramid step give exactly the
// values of their portable forms: every row length from 1 to 67 (each head and
// tail case of the vector steps), unaligned rows, pitches beyond the width, odd
// heights and samples at 0 and 255.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mcv_box.h"
#include "mcv_filter3x3.h"
#include "mcv_gauss.h"
#include "mcv_pyramid.h"
#include "mcv_resize_convert.h"
#include "mcv_resize_rows.h"
#include "mcv_resize_step.h"
#include "rt31_tuned_test_support.h"

namespace {

// Runs image kernels twice on the same seeded input and demands that the two results match
// exactly. ExtremeBytes supplies the source bytes. BothForms takes a start buffer and a callable
// that fills it, and gives back a pair whose second member is the tuned result. The tests compare
// whole vectors, so row padding and the filler bytes around an image count as much as the pixels.
// Sizes sweep up to about kMaxRow, some tests add a few large shapes, and seeds come from the
// case's own sizes. The tests share no state, so their order is free.
constexpr int32_t kMaxRow = 67;

// Input for one row call: source bytes, two source column indexes per output column, and a weight
// per output column. The indexes are relative to the address passed as the row, not to the start
// of the vector.
struct RowTables {
  std::vector<uint8_t> row;
  std::vector<uint16_t> x0, x1, w;
};

// Builds n columns of indexes into a row of row_len samples. x0 and x1 are drawn independently, so
// they need not be neighbours or in ascending order; a form that assumes x1 is x0 + 1 fails here.
RowTables Tables(int32_t n, int32_t row_len, uint32_t seed) {
  RowTables t;
  // The three spare bytes let the caller start the row at offsets 0 to 3. The largest index is
  // row_len - 1, so the furthest read is at row_len + 2, the last byte of the vector.
  t.row = ExtremeBytes(static_cast<size_t>(row_len) + 3, seed);
  std::mt19937 rng(seed * 7u + 1u);
  for (int32_t x = 0; x < n; ++x) {
    t.x0.push_back(static_cast<uint16_t>(rng() % static_cast<uint32_t>(row_len)));
    t.x1.push_back(static_cast<uint16_t>(rng() % static_cast<uint32_t>(row_len)));
    // Every fifth column gets a weight from the set 0, 128, 256, the others a random 0 to 255. For
    // example x = 0 gives 0, x = 5 gives 128 * 2 = 256 and x = 10 gives 128. The full weight 256
    // does not fit in a byte and can only come from this branch.
    t.w.push_back(static_cast<uint16_t>(x % 5 == 0 ? 128 * (x % 3) : rng() % 256));
  }
  return t;
}

// Runs the row kernels directly, without a whole resize around them, so a mismatch points at one
// length and one offset.
TEST(TunedResizeRows, InterpolateAndPickEqualPortableForEveryLengthAndOffset) {
  for (int32_t n = 1; n <= kMaxRow; ++n) {
    for (int32_t offset = 0; offset < 4; ++offset) {
      // The offset stays below 4, so n * 4 + offset is a different seed for each pair: n = 1 uses
      // 4 to 7, n = 2 uses 8 to 11.
      const RowTables t = Tables(n, n + 5, static_cast<uint32_t>(n * 4 + offset));
      const uint8_t* row = t.row.data() + offset;
      // One element more than the row is allocated as a sentinel. Only the source address is
      // shifted here; the 16-bit output starts at the beginning of its vector.
      const auto interp = BothForms(std::vector<uint16_t>(n + 1, 0xABCD), [&](std::vector<uint16_t>& out) {
        mcvResizeInterpRow(row, out.data(), n, t.x0.data(), t.x1.data(), t.w.data());
      });
      EXPECT_EQ(interp.first, interp.second) << "interpolate n=" << n << " offset=" << offset;
      // Comparing the two forms would not notice both of them writing the same value behind the
      // row, so the sentinel is checked on its own.
      EXPECT_EQ(interp.second[n], 0xABCD) << "wrote past n=" << n;
      // Source and destination are shifted together. The filler holds offset bytes before the row
      // and one after it, and the comparison covers them too.
      const auto pick = BothForms(std::vector<uint8_t>(n + 1 + offset, 0x5A), [&](std::vector<uint8_t>& out) {
        mcvResizePickRow(row, out.data() + offset, n, t.x0.data(), t.x1.data(), t.w.data());
      });
      EXPECT_EQ(pick.first, pick.second) << "pick n=" << n << " offset=" << offset;
    }
  }
}

TEST(TunedResizeRows, BlendEqualsPortableForEveryLengthAndWeight) {
  for (int32_t n = 1; n <= kMaxRow; ++n) {
    std::mt19937 rng(static_cast<uint32_t>(n));
    // Two spare elements cover the shift by one and still leave an element behind the last one
    // used: with offset 1 the row ends at index n, and the vector ends at n + 1.
    std::vector<uint16_t> a(n + 2), b(n + 2);
    for (int32_t x = 0; x < n + 2; ++x) {
      // Interpolated rows hold at most 255 * 256; the extremes come often.
      a[x] = static_cast<uint16_t>(x % 4 == 0 ? 65280 : x % 4 == 1 ? 0 : rng() % 65281);
      // The periods 4 and 3 differ so that the extremes meet in several ways: at x = 0 both rows
      // hold 65280, while at x = 9 a holds 0 and b holds 65280.
      b[x] = static_cast<uint16_t>(x % 3 == 0 ? 65280 : rng() % 65281);
    }
    // Both ends of the weight range, the values next to them and the two around the middle. 256 is
    // a legal weight, one more than a byte can hold.
    for (uint16_t wb : {0, 1, 127, 128, 255, 256}) {
      for (int32_t offset = 0; offset < 2; ++offset) {
        const auto out = BothForms(std::vector<uint8_t>(n + 2, 0x5A), [&](std::vector<uint8_t>& o) {
          // An offset of 1 moves the 16-bit inputs by two bytes and the output by one byte.
          mcvResizeBlendRows(a.data() + offset, b.data() + offset, o.data() + offset, n, wb);
        });
        EXPECT_EQ(out.first, out.second) << "n=" << n << " wb=" << wb << " offset=" << offset;
      }
    }
  }
}

// Source size, destination size and the amount added to both pitches. Each test decides what a
// pitch is before the addition: the width for planes, twice the width for the YUYV and fixed-step
// cases.
struct ResizeCase {
  int32_t sw, sh, dw, dh, extra_pitch;
};

// Whole resizes through the public entry points, including the exact 2:1 case
// whose rows and chroma pairs take their own vector steps.
TEST(TunedResizeRows, WholeResizesEqualPortable) {
  std::vector<ResizeCase> cases;
  // Exactly 2:1 in both directions for each destination width, odd ones included, with 0 to 2
  // bytes of padding per row.
  for (int32_t dw = 1; dw <= kMaxRow; ++dw) cases.push_back({2 * dw, 10, dw, 5, dw % 3});
  // One source shrinks or grows depending on dw: widths up to 37 do not enlarge, 40 to 67 do. The
  // destination height is even, from 2 to 14; dw = 7 gives 2 and dw = 10 gives 8.
  for (int32_t dw = 1; dw <= kMaxRow; dw += 3) cases.push_back({37, 23, dw, 2 * (dw % 7) + 2, 1});
  cases.push_back({640, 480, 213, 161, 5});
  cases.push_back({7, 3, 67, 9, 0});
  cases.push_back({60, 34, 480, 270, 2});
  for (const ResizeCase& c : cases) {
    const int32_t sp = c.sw + c.extra_pitch, dp = c.dw + c.extra_pitch;
    // The extra byte is needed because the image starts at the second byte of the vector.
    const auto luma = ExtremeBytes(static_cast<size_t>(sp) * c.sh + 1, static_cast<uint32_t>(c.sw * 31 + c.dw));
    // An odd-width NV21 row holds its last pixel's whole chroma pair: one byte more.
    const auto chroma = ExtremeBytes(static_cast<size_t>(sp) * ((c.sh + 1) / 2) + 1 + c.sw % 2,
                                     static_cast<uint32_t>(c.dw));
    // 14 x the width lets upscales blend from split rows: the same bytes.
    for (size_t work_bytes : {12, 14}) {
      for (int32_t method : {1, 2}) {
        std::vector<uint8_t> work(work_bytes * static_cast<size_t>(c.dw));
        // The destination is one block: dh luma rows, then (dh + 1) / 2 chroma rows at the same
        // pitch, rounded up so that an odd height keeps its last chroma row.
        const auto nv21 = BothForms(
            std::vector<uint8_t>(static_cast<size_t>(dp) * (c.dh + (c.dh + 1) / 2) + 1, 0x5A),
            [&](std::vector<uint8_t>& out) {
              uint8_t* dy = out.data() + 1;  // an odd start address
              VSVL_OFFSCREEN src{0x802, c.sw, c.sh, {const_cast<uint8_t*>(luma.data()) + 1,
                                                     const_cast<uint8_t*>(chroma.data()) + 1}, {sp, sp}};
              VSVL_OFFSCREEN dst{0x802, c.dw, c.dh, {dy, dy + static_cast<size_t>(dp) * c.dh}, {dp, dp}};
              const int32_t r = method == 1 ? mcvResizeNV21Bilinear(work.data(), static_cast<uint32_t>(work.size()), &src, &dst)
                                            : mcvResizeNV21Nearest(work.data(), static_cast<uint32_t>(work.size()), &src, &dst);
              // A failed ASSERT_EQ returns from the enclosing function, here the lambda, so the
              // comparison below still runs. It also requires that function to return void.
              ASSERT_EQ(r, 0);
            });
        EXPECT_EQ(nv21.first, nv21.second) << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh
                                           << " method " << method << " work " << work_bytes;
      }
    }
  }
}

// Plane upscales, whose tuned form blends from split rows when the work buffer has
// room for them: the same bytes as the portable form and as the tuned form without
// the room, for whole images and bands (the skin whitening's 240 x 132 strip to
// 1920 x 1056 among them), and across the extremes 0 and 255 side by side.
TEST(TunedResizeRows, SplitBlendUpscalesEqualPortable) {
  struct Band {
    ResizeCase c;
    // Destination rows to produce, from row_start up to but not including row_end. A negative
    // row_end stands for the full height.
    int32_t row_start, row_end;
  };
  std::vector<Band> cases;
  // The destination is at least twice as high as the source, which has 1 to 4 rows. The width
  // shrinks only for dw 1 to 4; dw = 5 stretches a single source column. For dw = 67 the case is 3
  // x 4 to 67 x 9.
  for (int32_t dw = 1; dw <= kMaxRow; ++dw) cases.push_back({{1 + dw % 5, 1 + dw % 4, dw, 2 * (1 + dw % 4) + dw % 3, dw % 2}, 0, -1});
  cases.push_back({{7, 3, 67, 9, 0}, 0, -1});
  cases.push_back({{37, 23, 61, 200, 3}, 17, 151});
  cases.push_back({{240, 132, 1920, 1056, 0}, 0, -1});
  cases.push_back({{240, 132, 1920, 1056, 0}, 333, 701});
  for (const Band& b : cases) {
    const ResizeCase& c = b.c;
    const int32_t sp = c.sw + c.extra_pitch, dp = c.dw + c.extra_pitch;
    const int32_t end = b.row_end < 0 ? c.dh : b.row_end;
    const auto src = ExtremeBytes(static_cast<size_t>(sp) * c.sh, static_cast<uint32_t>(c.sw * 13 + c.dw));
    // The work size is in bytes per destination column. The buffer is created inside the inner
    // callable, so each call starts from zeroed work memory and depends on nothing an earlier call
    // left there.
    auto run = [&](size_t work_bytes) {
      // The buffer always has the full image height, even for a band, so rows outside the band are
      // compared as well.
      return BothForms(std::vector<uint8_t>(static_cast<size_t>(dp) * c.dh + 1, 0x5A), [&](std::vector<uint8_t>& out) {
        std::vector<uint8_t> work(work_bytes * static_cast<size_t>(c.dw));
        VSVL_OFFSCREEN s{0x701, c.sw, c.sh, {const_cast<uint8_t*>(src.data())}, {sp}};
        VSVL_OFFSCREEN d{0x701, c.dw, c.dh, {out.data() + 1}, {dp}};
        ASSERT_EQ(mcvResizeSingleComponentBilinearByRows(work.data(), static_cast<uint32_t>(work.size()), &s, &d,
                                                         b.row_start, end),
                  0);
      });
    };
    const auto roomy = run(12), tight = run(10);
    const std::string name = std::to_string(c.sw) + "x" + std::to_string(c.sh) + " -> " + std::to_string(c.dw) + "x" +
                             std::to_string(c.dh) + " rows " + std::to_string(b.row_start) + ".." + std::to_string(end);
    EXPECT_EQ(roomy.first, roomy.second) << name;
    // Ties the two work sizes together: the room in the work buffer may change the route taken,
    // but not a single output byte.
    EXPECT_EQ(tight.second, roomy.second) << name;
  }
}

// The converters that write YUYV, NV21 and YUYV sources: every destination width
// from 1 to 67 and wide rows past the packing's runs, odd heights, pitches beyond
// the rows and odd start addresses.
TEST(TunedResizeRows, YuyvWritingConvertersEqualPortable) {
  std::vector<ResizeCase> cases;
  // The source width is even and 5 or 6 columns more than dw: dw = 1 reads 6 columns, dw = 66 and
  // dw = 67 both read 72. Heights go from 10 rows to 5 up to 8.
  for (int32_t dw = 1; dw <= kMaxRow; ++dw) cases.push_back({2 * (dw / 2 + 3), 10, dw, 5 + dw % 4, dw % 3});
  cases.push_back({640, 480, 601, 161, 5});
  cases.push_back({1280, 720, 1920, 9, 0});
  for (const ResizeCase& c : cases) {
    // A YUYV pixel takes two bytes, hence the doubled widths. The NV21 source reuses the same
    // pitch, so its one-byte luma rows are followed by at least as many unused bytes.
    const int32_t sp = 2 * c.sw + c.extra_pitch, dp = 2 * c.dw + c.extra_pitch;
    const auto src = ExtremeBytes(static_cast<size_t>(sp) * c.sh + 1, static_cast<uint32_t>(c.sw * 7 + c.dw));
    // sh / 2 rows are enough because the source heights in this test, 10, 480 and 720, are even.
    const auto chroma = ExtremeBytes(static_cast<size_t>(sp) * (c.sh / 2) + 1, static_cast<uint32_t>(c.dw + 3));
    std::vector<uint8_t> work(16 * static_cast<size_t>(c.dw));
    const auto nv21 = BothForms(std::vector<uint8_t>(static_cast<size_t>(dp) * c.dh + 1, 0x5A), [&](std::vector<uint8_t>& out) {
      VSVL_OFFSCREEN s{0x802, c.sw, c.sh, {const_cast<uint8_t*>(src.data()) + 1, const_cast<uint8_t*>(chroma.data()) + 1},
                       {sp, sp}};
      VSVL_OFFSCREEN d{0x501, c.dw, c.dh, {out.data() + 1}, {dp}};
      ASSERT_EQ(mcvResizeNV21toYUYVBilinear(&s, &d, work.data(), static_cast<uint32_t>(work.size())), 0);
    });
    EXPECT_EQ(nv21.first, nv21.second) << "NV21 " << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
    const auto yuyv = BothForms(std::vector<uint8_t>(static_cast<size_t>(dp) * c.dh + 1, 0x5A), [&](std::vector<uint8_t>& out) {
      ASSERT_EQ(mcvResizeYUYVToYUYVBilinear(work.data(), static_cast<uint32_t>(work.size()), src.data() + 1, c.sw, c.sh, sp,
                                            out.data() + 1, c.dw, c.dh, dp),
                0);
    });
    EXPECT_EQ(yuyv.first, yuyv.second) << "YUYV " << c.sw << "x" << c.sh << " -> " << c.dw << "x" << c.dh;
  }
}

// The fixed-step resizers and converters whose rows interpolate one byte per
// column and pick chroma through a table: destination widths 3 to 67 at scales
// from enlarging to five times smaller (one to four 16-byte windows a group of
// columns, and groups no window serves), odd heights, pitches beyond the rows and
// odd start addresses. Each result is the whole output buffer, guard bytes and all.
TEST(TunedResizeRows, FixedStepConvertersEqualPortable) {
  std::vector<ResizeCase> cases;
  for (int32_t dw = 3; dw <= kMaxRow; ++dw) {
    const int32_t scale_tenths[] = {4, 10, 15, 21, 33, 50};
    const int32_t tenths = scale_tenths[dw % 6];
    // The source width is dw times the scale, rounded up, plus 3 so that small destinations keep a
    // few columns to read. For dw = 5 the scale is 50 tenths: (250 + 9) / 10 + 3 = 28.
    cases.push_back({(dw * tenths + 9) / 10 + 3, 9 + dw % 4, dw, 3 + dw % 5, dw % 3});
  }
  cases.push_back({1920, 11, 1280, 7, 0});
  cases.push_back({600, 9, 1801, 5, 3});
  for (const ResizeCase& c : cases) {
    // Clears the lowest bit, since two neighbouring columns share a chroma pair. For dw = 8 at 15
    // tenths the computed width is 15 and 14 is used.
    const int32_t sw = c.sw & ~1, sh = c.sh, dw = c.dw, dh = c.dh;
    const int32_t sp = 2 * sw + c.extra_pitch, dp = 2 * dw + c.extra_pitch;
    // Four areas of sp * sh bytes serve all the layouts below: two-plane sources use s and s2, and
    // packed pixels need two areas because their rows are 2 * sp long.
    const auto src = ExtremeBytes(4 * static_cast<size_t>(sp) * sh + 3, static_cast<uint32_t>(sw * 5 + dw));
    uint8_t* s = const_cast<uint8_t*>(src.data()) + 1;  // an odd start address
    uint8_t* s2 = s + static_cast<size_t>(sp) * sh;     // a second plane
    std::vector<uint8_t> work(24 * static_cast<size_t>(dw) + 64);
    const auto w = static_cast<uint32_t>(work.size());
    const size_t plane = static_cast<size_t>(dp) * dh;
    // Room for three destination planes, starting at byte 1, plus one filler byte behind them. The
    // vector is const, so each converter starts from the same filler.
    const std::vector<uint8_t> guard(3 * plane + 2, 0x5A);
    // Wraps one converter call: run receives the odd destination address and returns the status.
    // The assertion sits in the outer lambda because that one returns void, while run has to
    // return a value.
    auto same = [&](const char* what, auto run) {
      const auto out = BothForms(guard, [&](std::vector<uint8_t>& o) { ASSERT_EQ(run(o.data() + 1), 0) << what; });
      EXPECT_EQ(out.first, out.second) << what << " " << sw << "x" << sh << " -> " << dw << "x" << dh;
    };
    same("NV21 to LPI422H", [&](uint8_t* o) {
      VSVL_OFFSCREEN from{0x802, sw, sh, {s, s2}, {sp, sp}}, to{0x803, dw, dh, {o, o + plane}, {dp, dp}};
      return mcvResizeNV21ToLPI422HBilinear(work.data(), w, &from, &to);
    });
    same("YUYV to LPI422H", [&](uint8_t* o) {
      VSVL_OFFSCREEN from{0x501, sw, sh, {s}, {sp}}, to{0x803, dw, dh, {o, o + plane}, {dp, dp}};
      return mcvResizeYUYVToLPI422HBilinear(work.data(), w, &from, &to);
    });
    same("YUYV to I422H", [&](uint8_t* o) {
      return mcvResizeYUYVToI422HBilinearY(work.data(), w, s, sw, sh, sp, o, o + plane, o + 2 * plane, dw, dh, dp, dp,
                                           dp);
    });
    same("YUYV to I420", [&](uint8_t* o) {
      return mcvResizeYUYVToI420BilinearY(work.data(), w, s, sw, sh, sp, o, o + plane, o + 2 * plane, dw, dh, dp, dp, dp);
    });
    // Here each pointer is followed by its own pitch, and the sizes come last. The YUYV calls
    // above instead pass the three destination pitches together at the end, so the argument lists
    // cannot be copied from one to the other.
    same("NV21 to I420", [&](uint8_t* o) {
      return mcvResizeNV21ToI420Bilinear(work.data(), w, s, sp, s2, sp, sw, sh, o, dp, o + plane, dp, o + 2 * plane,
                                         dp, dw, dh);
    });
    same("LPI422H to I420", [&](uint8_t* o) {
      return mcvResizeLPI422HToI420Bilinear(work.data(), w, s, sp, s2, sp, sw, sh, o, dp, o + plane, dp,
                                            o + 2 * plane, dp, dw, dh);
    });
    // One buffer each: luma, then the chroma planes (I420) or pairs (NV12).
    same("I420", [&](uint8_t* o) { return mcvResizeI420Bilinear(work.data(), w, s, sw, sh, sp, o, dw, dh, dp); });
    same("NV12", [&](uint8_t* o) { return mcvResizeNV12Bilinear(work.data(), w, s, sw, sh, sp, o, dw, dh, dp); });
    // Packed pixels, rows of twice the pitch.
    same("RGBA", [&](uint8_t* o) {
      return mcvResizeRGBA8888Bilinear(work.data(), w, s, sw, sh, 2 * sp, o, dw, dh, 2 * dp);
    });
    // The corner values 1, 1 and sw - 1, sh - 1 select less than the whole source, so a form that
    // ignores the region's origin gives different pixels.
    same("RGBA region", [&](uint8_t* o) {
      return mcvResizeRGBA8888BilinearFromRegion(work.data(), w, s, sw, sh, 2 * sp, o, dw, dh, 2 * dp, 1, 1, sw - 1,
                                                 sh - 1);
    });
    // A row takes 3 bytes per pixel out of a pitch of 4 * dw + 2 * extra_pitch, which leaves at
    // least dw filler bytes behind each destination row to reveal stray writes.
    same("RGB", [&](uint8_t* o) { return mcvResizeRGB888Bilinear(work.data(), w, s, sw, sh, 2 * sp, o, dw, dh, 2 * dp); });
  }
}

// YUYV halved into planes by sampling, with and without a rectangle, for every
// unit count from 1 to 67.
TEST(TunedResizeRows, YuyvHalvingEqualsPortable) {
  for (int32_t units = 1; units <= kMaxRow; ++units) {
    // The width exceeds 4 * units by 0, 2 or 4, so it is not always a multiple of 4: units = 1
    // gives 6, units = 2 gives 12 and units = 3 gives 12 again.
    const int32_t width = 4 * units + units % 3 * 2, height = 7, pitch = 2 * width + 5;
    const auto src = ExtremeBytes(static_cast<size_t>(pitch) * height, static_cast<uint32_t>(units));
    // Half the width is at most 2 * units + 2, so a row of 2 * units + 8 bytes has slack, and a
    // plane has room even for all 7 source rows.
    const size_t plane = static_cast<size_t>(2 * units + 8) * height;
    const auto out = BothForms(std::vector<uint8_t>(3 * plane, 0x5A), [&](std::vector<uint8_t>& p) {
      ASSERT_EQ(mcvResizeYUYVtoI422HDownSampleby2(src.data(), pitch, width, height, p.data(), 0,
                                                  p.data() + plane, units, p.data() + 2 * plane),
                0);
    });
    EXPECT_EQ(out.first, out.second) << "units " << units;
    // The same row length that sized the planes, used as pitch for all three, so that no plane can
    // run into the next.
    const int32_t pp = 2 * units + 8;
    const auto rect = BothForms(std::vector<uint8_t>(3 * plane, 0x5A), [&](std::vector<uint8_t>& p) {
      // The rectangle argument is null, and the call must accept that and return 0.
      ASSERT_EQ(mcvResizeYUYVtoI422HDownSampleby2WithRect(src.data(), pitch, width, height, p.data(), pp,
                                                          p.data() + plane, pp, p.data() + 2 * plane, pp, nullptr),
                0);
    });
    EXPECT_EQ(rect.first, rect.second) << "rectangle, units " << units;
  }
}

// Starts at 5 x 5, the size of the filter window, where border handling touches every row and
// column.
TEST(TunedPyramid, PyrDownEqualsPortableForEveryWidthAndOddHeights) {
  for (int32_t width = 5; width <= kMaxRow + 4; ++width) {
    for (int32_t height : {5, 6, 7, 12, 13}) {
      const int32_t pitch = width + width % 4;
      // Halving rounds up, so 5 x 5 becomes 3 x 3 and 71 columns become 36. The three filler bytes
      // per destination row show writes beyond the row.
      const int32_t wd = (width + 1) / 2, hd = (height + 1) / 2, dpitch = wd + 3;
      const auto src = ExtremeBytes(static_cast<size_t>(pitch) * height + 1, static_cast<uint32_t>(width * 17 + height));
      const auto out = BothForms(std::vector<uint8_t>(static_cast<size_t>(dpitch) * hd + 1, 0x5A),
                                 [&](std::vector<uint8_t>& dst) {
                                   // Five rows of work space at the source pitch, not at the
                                   // smaller destination pitch.
                                   std::vector<uint8_t> work(5 * static_cast<size_t>(pitch));
                                   ASSERT_EQ(mcvPyrDownGauss5x5u8c1(work.data(), src.data() + 1, width, height,
                                                                    pitch, dst.data() + 1, dpitch),
                                             0);
                                 });
      EXPECT_EQ(out.first, out.second) << width << "x" << height;
    }
  }
}

// Window 17 is taller than every height here and wider than the narrow images, so the window
// reaches over both borders at once. Window 3 leaves inner pixels that no border affects.
TEST(TunedFilters, SlidingBoxEqualsPortableInPlaceAndApart) {
  for (int32_t width = 4; width <= kMaxRow + 4; ++width) {
    for (int32_t height : {4, 5, 9}) {
      for (int32_t ksize : {3, 17}) {
        const int32_t pitch = width + width % 3;
        const size_t bytes = static_cast<size_t>(pitch) * height;
        const auto src = ExtremeBytes(bytes, static_cast<uint32_t>(width * 13 + height + ksize));
        for (bool in_place : {false, true}) {
          // In place, the start buffer is a copy of the source, because the filter overwrites its
          // own input. The conditional yields a new vector, so src itself stays intact for the
          // next round.
          const auto out = BothForms(in_place ? src : std::vector<uint8_t>(bytes, 0x5A), [&](std::vector<uint8_t>& dst) {
            // Four rows plus two rows per window step: width 4 with window 17 gets 16 + 136 = 152
            // bytes.
            std::vector<uint8_t> scratch(4 * static_cast<size_t>(width) + 2 * static_cast<size_t>(width) * ksize);
            ASSERT_EQ(mcvFilterBoxu8(in_place ? dst.data() : src.data(), dst.data(), scratch.data(), ksize, width,
                                     height, pitch),
                      0);
          });
          EXPECT_EQ(out.first, out.second) << width << "x" << height << " k " << ksize << " in place " << in_place;
        }
      }
    }
  }
}

// The 5x5 filter is tried on images smaller than its window, down to 2 x 2, while the 7x7 filters
// get at least 6 columns and 9 rows.
TEST(TunedFilters, GaussiansEqualPortable) {
  for (int32_t width = 2; width <= kMaxRow; ++width) {
    for (int32_t height : {2, 5, 7}) {
      const size_t n = static_cast<size_t>(width) * height;
      const auto src = ExtremeBytes(n, static_cast<uint32_t>(width * 7 + height));
      const auto out = BothForms(std::vector<uint8_t>(n, 0x5A), [&](std::vector<uint8_t>& dst) {
        std::vector<uint8_t> scratch(n);
        ASSERT_EQ(mcvFilterGaussian5x5u8(src.data(), dst.data(), scratch.data(), width, height), 0);
      });
      EXPECT_EQ(out.first, out.second) << "5x5 " << width << "x" << height;
      if (width < 6 || height < 5) continue;
      const int32_t h7 = height + 4;  // 9 and 11 rows: inner rows on both passes
      const size_t n7 = static_cast<size_t>(width) * h7;
      // Two bytes per sample: the first chooses the level, the second adds a small variation to
      // the 16-bit values.
      const auto bytes = ExtremeBytes(2 * n7, static_cast<uint32_t>(width + 1000 * h7));
      std::vector<uint16_t> s16(n7);
      std::vector<float> s32(n7);
      for (size_t i = 0; i < n7; ++i) {
        // Multiplying by 257 spreads a byte over 16 bits, so 254 gives at most 65278 + 6 = 65284.
        // Level 255 is handled apart because 65535 plus a remainder of up to 6 would wrap: 65541
        // becomes 5, and the maximum would turn into nearly zero.
        s16[i] = static_cast<uint16_t>(bytes[2 * i] == 255 ? 65535 : bytes[2 * i] * 257 + bytes[2 * i + 1] % 7);
        // Maps 0 to -100 and 255 to 856.25, so negative samples occur too. All results are
        // multiples of a quarter, which a float holds exactly.
        s32[i] = static_cast<float>(bytes[2 * i]) * 3.75f - 100.0f;
      }
      const auto u16 = BothForms(std::vector<uint16_t>(n7, 1), [&](std::vector<uint16_t>& dst) {
        std::vector<uint16_t> scratch(n7);
        ASSERT_EQ(mcvFilterGaussian7x7u16(s16.data(), dst.data(), scratch.data(), width, h7), 0);
      });
      EXPECT_EQ(u16.first, u16.second) << "7x7 u16 " << width << "x" << h7;
      const auto f32 = BothForms(std::vector<float>(n7, 1.0f), [&](std::vector<float>& dst) {
        std::vector<float> scratch(n7);
        ASSERT_EQ(mcvFilterGaussian7x7f32(s32.data(), dst.data(), scratch.data(), width, h7), 0);
      });
      // Vector equality compares floats with no tolerance. A tuned form that adds the terms in
      // another order, or fuses a multiplication and an addition, can differ in the last bit and
      // fail.
      EXPECT_EQ(f32.first, f32.second) << "7x7 f32 " << width << "x" << h7;
      // The direct forms take no scratch buffer, and their results are compared only between their
      // own two forms, not with those of the separable filters.
      const auto u16d = BothForms(std::vector<uint16_t>(n7, 1), [&](std::vector<uint16_t>& dst) {
        ASSERT_EQ(mcvFilterGaussian7x7u16_2D(s16.data(), dst.data(), width, h7), 0);
      });
      EXPECT_EQ(u16d.first, u16d.second) << "7x7 direct u16 " << width << "x" << h7;
      const auto f32d = BothForms(std::vector<float>(n7, 1.0f), [&](std::vector<float>& dst) {
        ASSERT_EQ(mcvFilterGaussian7x7f32_2D(s32.data(), dst.data(), width, h7), 0);
      });
      EXPECT_EQ(f32d.first, f32d.second) << "7x7 direct f32 " << width << "x" << h7;
    }
  }
}

TEST(TunedFilters, SmallWindowFiltersEqualPortable) {
  using Filter = int32_t (*)(const uint8_t*, uint8_t*, uint8_t*, int32_t, int32_t);
  // One signature for all filters lets a single loop drive them. Lambdas without captures convert
  // to the function pointer and adapt the calls that differ: they drop the unused scratch argument
  // or add pitches equal to the width.
  const std::pair<const char*, Filter> filters[] = {
      {"box", mcvFilterBox3x3u8},
      {"box direct", [](const uint8_t* s, uint8_t* d, uint8_t*, int32_t w, int32_t h) {
         return mcvFilterBox3x3u8_2D(s, d, w, h, w, w);
       }},
      {"sobel", [](const uint8_t* s, uint8_t* d, uint8_t*, int32_t w, int32_t h) { return mcvFilterSobel3x3u8(s, d, w, h); }},
      {"median", [](const uint8_t* s, uint8_t* d, uint8_t*, int32_t w, int32_t h) { return mcvFilterMedian3x3u8(s, d, w, h); }},
      {"erode", mcvFilterErode3x3u8},
      {"dilate", mcvFilterDilate3x3u8},
      {"threshold", [](const uint8_t* s, uint8_t* d, uint8_t*, int32_t w, int32_t h) {
         // The threshold varies with the width: 2 gives 74, 7 gives 259 % 256 = 3 and 67 gives
         // 175. One sweep therefore covers low and high thresholds without another loop.
         return mcvFilterThresholdu8(s, d, (w * 37) % 256, w, h, w);
       }},
  };
  for (const auto& f : filters) {
    // Widths and heights start at 2, below the 3x3 window, so border cases without any inner pixel
    // are included.
    for (int32_t width = 2; width <= kMaxRow; ++width) {
      for (int32_t height : {2, 3, 6}) {
        const size_t n = static_cast<size_t>(width) * height;
        const auto src = ExtremeBytes(n, static_cast<uint32_t>(width * 11 + height));
        const auto out = BothForms(std::vector<uint8_t>(n, 0x5A), [&](std::vector<uint8_t>& dst) {
          std::vector<uint8_t> scratch(n);
          ASSERT_EQ(f.second(src.data(), dst.data(), scratch.data(), width, height), 0);
        });
        EXPECT_EQ(out.first, out.second) << f.first << " " << width << "x" << height;
      }
    }
  }
}

}  // namespace
