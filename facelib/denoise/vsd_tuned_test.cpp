// The denoiser's tuned kernels give exactly the results of their portable
// forms, kernel by kernel (every row width from 1 to 67, odd heights, pitches
// beyond the width, unaligned rows, samples at 0, 255, -128 and 127) and for a
// whole capture denoised through the API.
#include <gtest/gtest.h>

#include <string.h>

#include <functional>
#include <vector>

#include "rt31_tuned_test_support.h"
#include "vsd_api.h"
#include "vsd_channel.h"
#include "vsd_capture_fixture.h"
#include "vsd_kernels.h"
#include "vsd_nlm.h"
#include "vsd_pyramid.h"
#include "vsd_types.h"

namespace {

// The comparison takes in a and b as well as out and r, so a write into an input or into the
// padding between rows counts as a difference too, not only a wrong sample.
struct Planes {
  std::vector<uint8_t> a, b, out;
  std::vector<uint32_t> r;
  bool operator==(const Planes& o) const { return a == o.a && b == o.b && out == o.out && r == o.r; }
};

struct Area {
  int32_t width, height, pitch, offset, factor;
};

using PlaneKernel = std::function<void(Planes&, const Area&, uint8_t*, uint8_t*, uint8_t*)>;

// Each table entry adapts one or more kernel calls to a common signature; the loops below run it
// in both forms on equal starting bytes and compare all that it left behind.
TEST(TunedDenoiseKernels, PlaneArithmeticEqualsPortableForEveryWidth) {
  auto s8 = [](uint8_t* p) { return reinterpret_cast<int8_t*>(p); };
  const std::vector<std::pair<const char*, PlaneKernel>> kernels = {
      {"subtract", [&](Planes&, const Area& z, uint8_t* a, uint8_t* b, uint8_t* o) {
         vsdImgSubtract_U8_U8_I8_ARM(a, z.pitch, b, z.pitch, s8(o), z.pitch, z.width, z.height);
       }},
      {"add", [&](Planes&, const Area& z, uint8_t* a, uint8_t* b, uint8_t* o) {
         vsdImgAdd_U8_I8_U8_ARM(a, z.pitch, s8(b), z.pitch, o, z.pitch, z.width, z.height);
       }},
      {"scale", [&](Planes&, const Area& z, uint8_t* a, uint8_t*, uint8_t* o) {
         vsdImgMultiConst_I8_ARM(s8(a), z.pitch, s8(o), z.pitch, z.width, z.height, z.factor);
       }},
      {"scale in place", [&](Planes&, const Area& z, uint8_t* a, uint8_t*, uint8_t*) {
         ImgMultiConst_I8_NEON(s8(a), z.pitch, z.width, z.height, z.factor / 4);
       }},
      {"absolute sum", [&](Planes& p, const Area& z, uint8_t* a, uint8_t*, uint8_t*) {
         p.r = {vsdImgABS_I8_Arm(s8(a), z.pitch, z.width, z.height)};
       }},
      // The image is a: pairs of z.width samples in rows of twice the pitch.
      {"chroma pairs", [&](Planes&, const Area& z, uint8_t* a, uint8_t* b, uint8_t* o) {
         vsdAccessChannel_C1C2_Arm(a, 2 * z.pitch, b, z.pitch / 2, o, z.pitch / 2, z.width / 2, z.height, 1);
         // The planes go back exchanged and one byte further on. A merge of the same planes to the
         // same place would restore the bytes already there, and a write left out would not show.
         vsdAccessChannel_C1C2_Arm(a + 1, 2 * z.pitch, o, z.pitch / 2, b, z.pitch / 2, z.width / 2, z.height, 0);
       }},
      // 4:2:2 pixel pairs: the image is a (rows of twice the pitch), luma in b, the
      // two chroma planes side by side in o. Split in one layout, merged back in
      // another, then the 4:2:0 reduced form both ways.
      {"4:2:2 pairs", [&](Planes&, const Area& z, uint8_t* a, uint8_t* b, uint8_t* o) {
         const int32_t p = z.pitch;
         vsdAccessChannel_YC1YC2_Arm(a, 2 * p, b, p, o, p, o + p / 2, p, z.width, z.height, 1);
         vsdAccessChannel_C1YC2Y_Arm(a, 2 * p, b, p, o, p, o + p / 2, p, z.width, z.height, 0);
         vsdAccessChannel_YC1YC2_Reduced_Arm(a, 2 * p, b, p, o, p, o + p / 2, p, z.width, z.height, 1);
         // One row down and one row fewer keeps the merge inside the image. At height 1 this is a
         // call with zero rows, on which both forms must agree as well.
         vsdAccessChannel_YC1YC2_Reduced_Arm(a + 2 * p, 2 * p, b, p, o, p, o + p / 2, p, z.width, z.height - 1, 0);
       }},
      {"yuyv luma", [&](Planes&, const Area& z, uint8_t* a, uint8_t* b, uint8_t*) {
         vsdAccessLuminChannel_YUYV_Arm(a, 2 * z.pitch, b, z.pitch, z.width, z.height, 1);
         vsdAccessLuminChannel_YUYV_Arm(a + 2, 2 * z.pitch, b + z.pitch, z.pitch, z.width, z.height - 1, 0);
       }},
  };
  const int32_t factors[] = {256, 64, 65, 127, 1000, -64, -300, 0};
  for (const auto& k : kernels) {
    for (int32_t width = 1; width <= 67; ++width) {
      for (int32_t height : {1, 3}) {
        // Pitch, offset and factor follow from the width: width 7 gives 12, 3 and 0, width 8 gives
        // 14, 0 and 256. The pitch exceeds the width by at least 3, the largest offset, so a
        // shifted row does not run into the next.
        const Area z{width, height, width + 3 + width % 5, width % 4, factors[width % 8]};
        // Twice the pitch, because the interleaved kernels take the image in rows of 2 * z.pitch;
        // the extra 8 bytes take up the offset.
        const size_t bytes = 2 * static_cast<size_t>(z.pitch) * height + 8;
        const Planes initial{ExtremeBytes(bytes, static_cast<uint32_t>(width)),
                             ExtremeBytes(bytes, static_cast<uint32_t>(width + 100)),
                             std::vector<uint8_t>(bytes, 0x5A), {}};
        const auto both = BothForms(initial, [&](Planes& p) {
          k.second(p, z, p.a.data() + z.offset, p.b.data() + z.offset, p.out.data() + z.offset);
        });
        EXPECT_TRUE(both.first == both.second) << k.first << " width " << width << " height " << height;
      }
    }
  }
}

TEST(TunedDenoiseKernels, BlockKernelsEqualPortable) {
  for (int32_t pitch : {10, 13, 16, 27}) {
    for (int32_t offset = 0; offset < 4; ++offset) {
      const size_t bytes = static_cast<size_t>(pitch) * 12 + 8;
      Planes initial{ExtremeBytes(bytes, static_cast<uint32_t>(pitch * 4 + offset)), {},
                     std::vector<uint8_t>(128 * 2, 0), {}};
      if (offset == 3) {  // a block of 255 beside one of 0
        // The first four columns of a row are 0 and the others 255, which the signed kernels read
        // as -1. At pitch 16 the block begins at column 3, so its first eight samples are one 0
        // and seven 255.
        for (size_t i = 0; i < bytes; ++i) initial.a[i] = (i % static_cast<size_t>(pitch)) < 4 ? 0 : 255;
      }
      const auto both = BothForms(initial, [&](Planes& p) {
        uint8_t* u = p.a.data() + offset + pitch;
        auto* s = reinterpret_cast<int8_t*>(u);
        uint32_t sum = 0, spread = 0;
        int32_t ssum = 0;
        GET_MEAN_VAR_B8_U8_NEON(u, pitch, &sum, &spread);
        p.r = {sum, spread};
        GET_MEAN_VAR_B8_I8_NEON(s, pitch, &ssum, &spread);
        p.r.insert(p.r.end(), {static_cast<uint32_t>(ssum), spread});
        for (uint32_t type : {uint32_t{VSD_TYPE_U8}, uint32_t{VSD_TYPE_I8}, 0x20u}) {
          p.r.push_back(static_cast<uint32_t>(vsdDiffAbsSum(u, pitch, u + 3, pitch, type)));
          p.r.push_back(static_cast<uint32_t>(vsdQtrDiffAbsSum_B8(u, pitch, u + pitch + 1, pitch, type)));
        }
        p.r.push_back(static_cast<uint32_t>(DiffAbsSum_B8_U8_NEON(u, u + 1, pitch)));
        p.r.push_back(static_cast<uint32_t>(DiffAbsSum_B8_I8_NEON(s, s + 2, pitch)));
        auto* sums = reinterpret_cast<uint16_t*>(p.out.data());
        // Start values at the edge of 16 bits: element 31 is 65527, element 32 would be 65544 and
        // is stored as 8. A kernel that adds to them has to wrap in the same way in both forms.
        for (int32_t i = 0; i < 64; ++i) sums[i] = static_cast<uint16_t>(65000 + i * 17);
        TwoWeightSum_B8_U8_NEON(sums, u, pitch, 16, u + 2 * pitch + 1, 9);
        vsdTwoWeightSum_U8_U16(sums + 64, u, 3, u + 1, 16, pitch, 4);
      });
      EXPECT_TRUE(both.first == both.second) << "pitch " << pitch << " offset " << offset;
    }
  }
}

// Reduce, analysis, synthesis and expansion of one level: fine blocks of every
// width from 1 to 67 columns and two wider ones, odd heights, aligned (the line
// kernels' road) and not.
TEST(TunedDenoiseKernels, PyramidKernelsEqualPortable) {
  for (int32_t fw : WidthsUpTo(67, {100, 133})) {
    for (int32_t fh : {1, 5, 8, 9}) {
      for (int32_t x0 : {0, 1}) {
        // Both pitches are multiples of 4 and larger than the row: fw = 5 gives pitch 12, cw 3 and
        // cpitch 4. The fine pitch leaves at least 4 spare columns, enough for a start at column
        // 1.
        const int32_t pitch = (fw + 3 + 4) & ~3, cw = (fw + 1) / 2, ch = (fh + 1) / 2, cpitch = (cw + 4) & ~3;
        Planes initial{ExtremeBytes(static_cast<size_t>(pitch) * (fh + 1) + 32, static_cast<uint32_t>(fw * 9 + fh)),
                       ExtremeBytes(static_cast<size_t>(cpitch) * (ch + 1) + 32, static_cast<uint32_t>(fw + fh * 77)),
                       {}, {}};
        const auto both = BothForms(initial, [&](Planes& p) {
          std::vector<uint8_t> reduced(static_cast<size_t>(cpitch) * (ch + 1) + 32, 0x5A);
          vsdReduceBlock_U8_Arm(p.a.data(), pitch, fw, fh, x0 / 2, cw, 0, ch, reduced.data(), cpitch);
          vsdAnalysisBlock_U8_Arm(p.a.data(), pitch, x0, fw, 0, fh, p.b.data(), cpitch, cw, ch);
          // Synthesis runs on a copy, so p.a keeps the bytes as the analysis left them and a
          // difference between the forms there is not covered up by the next step.
          p.out = p.a;
          vsdSynthesisBlock_U8_Arm(p.out.data(), pitch, x0, fw, 0, fh, p.b.data(), cpitch, cw, ch);
          // Planes has no field for the reduced and expanded levels, so they are appended to out;
          // their 0x5A filling lets a byte written by only one form show.
          p.out.insert(p.out.end(), reduced.begin(), reduced.end());
          std::vector<uint8_t> expanded(static_cast<size_t>(pitch) * (fh + 1) + 32, 0x5A);
          vsdExpandBlock_U8_Arm(expanded.data(), pitch, x0, fw, 0, fh, p.b.data(), cpitch, cw, ch);
          p.out.insert(p.out.end(), expanded.begin(), expanded.end());
        });
        EXPECT_TRUE(both.first == both.second) << fw << "x" << fh << " from column " << x0;
      }
    }
  }
}

// The whole capture, its noise estimated and denoised as the framework does, on
// four workers: byte for byte the same with either form.
TEST(TunedDenoiseKernels, CaptureDenoisesIdenticallyWithEitherForm) {
  const vsdtest::Picture& clean = vsdtest::CleanCapture();
  ASSERT_EQ(clean.w, vsdtest::kCaptureW) << "the capture fixture is made at build time";
  for (int32_t type : {0, 1}) {
    // Makes its own noisy picture on each call, with equal arguments, because the denoiser writes
    // its result over the input.
    auto run = [&](bool portable) {
      // Declared first and so destroyed last: the chosen form stays in force from the creation of
      // the denoiser to its release.
      KernelForm form(portable);
      vsdtest::TestImage img = vsdtest::NoisyNv21(clean, vsdtest::Noise::kCorrelated, 9.0, 4.0, 23);
      vsdtest::FrameworkDenoiser d(type);
      EXPECT_EQ(d.created, 0);
      std::vector<uint8_t> noise(VSD_NOISE_CONFIG_BYTES);
      EXPECT_EQ(VSD_NoiseAutoEst(d.h, &img.desc, noise.data()), 0);
      EXPECT_EQ(VSD_Denoise(d.h, &img.desc, &img.desc, nullptr, nullptr), 0);
      // The noise record is compared along with the planes, so an estimate that differs shows even
      // where the pictures agree.
      std::vector<uint8_t> bytes = noise;
      bytes.insert(bytes.end(), img.plane[0].begin(), img.plane[0].end());
      bytes.insert(bytes.end(), img.plane[1].begin(), img.plane[1].end());
      return bytes;
    };
    const std::vector<uint8_t> portable = run(true), tuned = run(false);
    EXPECT_TRUE(portable == tuned) << "type " << type;
  }
}

}  // namespace
