// The tuned forms of the 8-bit plane arithmetic give exactly the results of the
// portable ones for every row width from 1 to 67, unaligned rows, pitches
// beyond the width and samples at the extremes.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "rt31_arith.h"
#include "rt31_format.h"
#include "rt31_tuned_test_support.h"

namespace {

// Equality covers all three buffers in full, row gaps and inputs included, so a write outside the
// row or into a source plane shows up as a difference.
struct Planes {
  std::vector<uint8_t> a, b, out;
  bool operator==(const Planes& o) const { return a == o.a && b == o.b && out == o.out; }
};

TEST(TunedPlaneArithmetic, EveryOperationEqualsPortableForEveryWidth) {
  using Op = std::function<void(uint8_t*, uint8_t*, uint8_t*, int32_t, int32_t, int32_t, int32_t)>;
  auto s8 = [](uint8_t* p) { return reinterpret_cast<int8_t*>(p); };
  const std::vector<std::pair<const char*, Op>> ops = {
      {"add", [&](uint8_t* a, uint8_t* b, uint8_t* o, int32_t w, int32_t h, int32_t p, int32_t) {
         RT31ImgAdd_U8_I8_U8_ARM(a, p, s8(b), p, o, p, w, h);
       }},
      {"subtract", [&](uint8_t* a, uint8_t* b, uint8_t* o, int32_t w, int32_t h, int32_t p, int32_t) {
         RT31ImgSubtract_U8_U8_I8_ARM(a, p, b, p, s8(o), p, w, h);
       }},
      {"scale signed", [&](uint8_t* a, uint8_t*, uint8_t* o, int32_t w, int32_t h, int32_t p, int32_t f) {
         RT31ImgMultiConst_I8_ARM(s8(a), p, s8(o), p, w, h, f);
       }},
      {"scale unsigned", [&](uint8_t* a, uint8_t*, uint8_t* o, int32_t w, int32_t h, int32_t p, int32_t f) {
         RT31ImgMulti(a, p, RT31_TYPE_U8, o, p, RT31_TYPE_U8, w, h, f);
       }},
      {"scale signed in place", [&](uint8_t* a, uint8_t*, uint8_t*, int32_t w, int32_t h, int32_t p, int32_t f) {
         // The result lands in plane a here, which is one reason Planes compares a as well as out.
         RT31ImgMulti(a, p, RT31_TYPE_I8, a, p, RT31_TYPE_I8, w, h, f);
       }},
  };
  // Indexed by width % 8, so width 1 uses 512 and width 8 uses 128. The set mixes halving,
  // doubling, near-unit, zero, negative and strongly saturating gains.
  const int32_t factors[] = {128, 512, 255, 257, 0, -256, 1000, 3};
  for (const auto& op : ops) {
    for (int32_t width = 1; width <= 67; ++width) {
      for (int32_t height : {1, 3}) {
        // The pitch leaves a gap of 1 to 6 bytes after each row and the offset shifts the start by
        // 0 to 3. Width 67 gives pitch 69 and offset 3.
        const int32_t pitch = width + 1 + width % 6, offset = width % 4;
        // The 4 spare bytes absorb the largest offset, 3, so the last row still ends inside the
        // buffer.
        const size_t bytes = static_cast<size_t>(pitch) * height + 4;
        const Planes initial{ExtremeBytes(bytes, static_cast<uint32_t>(width * 3)),
                             ExtremeBytes(bytes, static_cast<uint32_t>(width * 3 + 1)),
                             std::vector<uint8_t>(bytes, 0x5A)};
        const auto both = BothForms(initial, [&](Planes& p) {
          op.second(p.a.data() + offset, p.b.data() + offset, p.out.data() + offset, width, height, pitch,
                    factors[width % 8]);
        });
        EXPECT_TRUE(both.first == both.second) << op.first << " width " << width << " height " << height;
      }
    }
  }
}

}  // namespace
