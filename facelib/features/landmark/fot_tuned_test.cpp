// The landmark tracker's tuned kernels against their portable forms: the
// regression product on seeded extreme entries of every length tail, the
// averaged face crop of each layout over crops that leave the frame, and the
// whole search in each mode.
#include <gtest/gtest.h>
#include <math.h>
#include <string.h>

#include <algorithm>
#include <random>
#include <vector>

#include "fot_descriptor.h"
#include "fot_geometry.h"
#include "fot_search.h"
#include "fot_step.h"
#include "fot_tracker.h"
#include "rt31_tuned_test_support.h"
#include "synth_face_renderer.h"

namespace {

TEST(LandmarkTunedKernels, RegressionProductEqualsThePortableForm) {
  std::mt19937 rng(9);
  std::vector<int32_t> lengths;
  for (int32_t k = 1; k <= 67; ++k) lengths.push_back(k);
  lengths.push_back(2809);
  // Features as the descriptors give them (0 to 4096, without high halves) and words
  // of the whole range.
  for (const bool features : {true, false})
  for (const int32_t K : lengths)
    for (const int32_t M : {1, 3, 78}) {
      // Entries at the extremes of their types make the 32-bit sums wrap.
      std::vector<int16_t> A(size_t(M) * K + 1);
      std::vector<int32_t> B(size_t(K) + 1);
      for (auto& a : A) {
        const uint32_t r = rng();
        a = (r & 7) == 0 ? int16_t(-32768) : (r & 7) == 1 ? int16_t(32767) : int16_t(r >> 16);
      }
      for (auto& b : B) {
        const uint32_t r = rng();
        if (features)
          b = (r & 7) == 0 ? 4096 : (r & 7) == 1 ? 32767 : int32_t(r % 4097);
        else
          b = (r & 7) == 0 ? INT32_MIN : (r & 7) == 1 ? INT32_MAX : int32_t(r);
      }
      // An odd start: the rows of A are not 16-byte aligned.
      const auto both = BothForms(std::vector<int32_t>(M, 0x5A5A5A5A),
                                  [&](std::vector<int32_t>& C) { Gemm(A.data() + 1, B.data() + 1, C.data(), M, K, 1); });
      ASSERT_EQ(both.first, both.second) << "K " << K << " M " << M << (features ? " features" : "");
    }
}

TEST(LandmarkTunedKernels, GradientsEqualThePortableForm) {
  uint32_t seed = 2;
  for (int32_t w = 1; w <= 67; ++w)
    for (const int32_t h : {3, 4, 9}) {
      FotImage* gray = CreateImage(nullptr, w, h, FOT_IMAGE_U8);
      ASSERT_NE(gray, nullptr);
      const std::vector<uint8_t> px = ExtremeBytes(size_t(w) * h, seed++);
      memcpy(gray->data, px.data(), px.size());
      struct Planes {
        std::vector<uint16_t> mag, ori;
        bool operator==(const Planes& o) const { return mag == o.mag && ori == o.ori; }
      };
      Planes init;
      init.mag.assign(size_t(w) * h, 0xA5A5);
      init.ori.assign(size_t(w) * h, 0x5A5A);
      const auto both = BothForms(init, [&](Planes& p) {
        FotImage* mag = CreateImage(nullptr, w, h, FOT_IMAGE_U16);
        FotImage* ori = CreateImage(nullptr, w, h, FOT_IMAGE_U16);
        ASSERT_TRUE(mag && ori);
        memcpy(mag->data, p.mag.data(), 2 * p.mag.size());
        memcpy(ori->data, p.ori.data(), 2 * p.ori.size());
        cal_gradient(gray, mag, ori, kFotOrientationTable);
        memcpy(p.mag.data(), mag->data, 2 * p.mag.size());
        memcpy(p.ori.data(), ori->data, 2 * p.ori.size());
        ReleaseImage(nullptr, mag);
        ReleaseImage(nullptr, ori);
      });
      ReleaseImage(nullptr, gray);
      ASSERT_TRUE(both.first == both.second) << "w " << w << " h " << h;
    }
}

// The gradient on demand gives every descriptor of a shape exactly as the whole
// gradient does: shapes of each patch size inside the square, on its edges and
// beyond them, in both kernel forms, over planes that hold stale values (the blocks
// no patch reads are left as they are).
TEST(LandmarkTunedKernels, GradientOnDemandGivesTheDescriptorsOfTheWholeGradient) {
  std::mt19937 rng(21);
  for (const bool portable : {true, false}) {
    const KernelForm form(portable);
    for (const int32_t S : {100, 200})
      for (const int32_t P : {9, 15, 30}) {
        FotImage* gray = CreateImage(nullptr, S, S, FOT_IMAGE_U8);
        FotImage* mag[2] = {CreateImage(nullptr, S, S, FOT_IMAGE_U16), CreateImage(nullptr, S, S, FOT_IMAGE_U16)};
        FotImage* ori[2] = {CreateImage(nullptr, S, S, FOT_IMAGE_U16), CreateImage(nullptr, S, S, FOT_IMAGE_U16)};
        ASSERT_TRUE(gray && mag[0] && mag[1] && ori[0] && ori[1]);
        const std::vector<uint8_t> px = ExtremeBytes(size_t(S) * S, uint32_t(S + P));
        memcpy(gray->data, px.data(), px.size());
        cal_gradient(gray, mag[0], ori[0], kFotOrientationTable);
        for (int32_t round = 0; round < 6; ++round) {
          // Stale values where no block is computed.
          for (int32_t i = 0; i < S * S; ++i) {
            static_cast<uint16_t*>(mag[1]->data)[i] = uint16_t(rng());
            static_cast<uint16_t*>(ori[1]->data)[i] = uint16_t(rng() % 361);
          }
          // The border is never written by either.
          for (int32_t i = 0; i < S; ++i)
            for (const int32_t k : {i, (S - 1) * S + i, i * S, i * S + S - 1}) {
              static_cast<uint16_t*>(mag[1]->data)[k] = static_cast<uint16_t*>(mag[0]->data)[k];
              static_cast<uint16_t*>(ori[1]->data)[k] = static_cast<uint16_t*>(ori[0]->data)[k];
            }
          uint8_t done[FOT_GRADIENT_BLOCKS] = {};
          std::vector<float> shape(78);
          for (size_t i = 0; i < shape.size(); ++i)
            shape[i] = round == 0 ? float(rng() % 3) * float(S - 1) / 2.0f : float(int32_t(rng() % uint32_t(S + 20)) - 10) + 0.3f;
          std::vector<int32_t> f[2];
          for (int k = 0; k < 2; ++k) {
            // Two calls over halves of the shape: the second computes only what the
            // first did not.
            if (k == 1) {
              cal_gradient_for_shape(gray, mag[1], ori[1], kFotOrientationTable, shape.data(), 20, P, done, nullptr, nullptr);
              cal_gradient_for_shape(gray, mag[1], ori[1], kFotOrientationTable, shape.data() + 40, 19, P, done, nullptr, nullptr);
            }
            f[k].assign(72 * 39 + 1, 0);
            std::vector<int32_t> scratch(72);
            extract_sifts(shape.data(), 39, P, mag[k], ori[k], f[k].data(), scratch.data());
          }
          ASSERT_EQ(f[0], f[1]) << "S " << S << " P " << P << " round " << round << (portable ? " portable" : " tuned");
        }
        for (FotImage* im : {gray, mag[0], mag[1], ori[0], ori[1]}) ReleaseImage(nullptr, im);
      }
  }
}

// Descriptors kept from the features before: a point keeps its slot's descriptor only
// while its patch's corner stays (moves within a pixel), and takes a fresh one when
// the corner moves in x or in y, leaves the square or comes back into it; the
// confidence points read the slots `first` on.
TEST(LandmarkTunedKernels, KeptDescriptorsAreThoseOfTheirPatches) {
  constexpr int32_t S = 64, P = 15, n = 7;
  FotImage* gray = CreateImage(nullptr, S, S, FOT_IMAGE_U8);
  FotImage* mag = CreateImage(nullptr, S, S, FOT_IMAGE_U16);
  FotImage* ori = CreateImage(nullptr, S, S, FOT_IMAGE_U16);
  ASSERT_TRUE(gray && mag && ori);
  const std::vector<uint8_t> px = ExtremeBytes(size_t(S) * S, 77);
  memcpy(gray->data, px.data(), px.size());
  cal_gradient(gray, mag, ori, kFotOrientationTable);
  // Each row: a point before and after.
  const float moves[n][4] = {{20.2f, 30.3f, 20.9f, 30.8f},  // same corner
                             {20.9f, 30.3f, 21.1f, 30.3f},  // corner moves in x
                             {40.5f, 30.9f, 40.5f, 31.2f},  // corner moves in y
                             {30.5f, 30.5f, -2.0f, 30.5f},  // leaves the square
                             {-2.0f, 10.5f, 6.5f, 6.5f},    // comes back (corner 0, 0)
                             {50.1f, 50.1f, 50.1f, 50.1f},  // stays
                             {45.5f, 21.5f, 45.5f, 33.5f}};  // from a top of 15 (the side) down
  std::vector<float> before(2 * n), after(2 * n);
  for (int32_t i = 0; i < n; ++i)
    before[2 * i] = moves[i][0], before[2 * i + 1] = moves[i][1], after[2 * i] = moves[i][2], after[2 * i + 1] = moves[i][3];
  std::vector<int32_t> scratch(72);
  for (const int32_t first : {0, 1, 3}) {
    const int32_t m = n - first;
    std::vector<int32_t> kept(72 * n + 1), fresh(72 * n + 1);
    FotDescriptorCorners held;
    memset(&held, 0, sizeof held);
    ASSERT_EQ(extract_sifts_reusing(before.data(), n, P, mag, ori, kept.data(), scratch.data(), &held, 0), 1);
    ASSERT_EQ(extract_sifts_reusing(after.data() + 2 * first, m, P, mag, ori, kept.data(), scratch.data(), &held, first), 1);
    ASSERT_EQ(extract_sifts(after.data() + 2 * first, m, P, mag, ori, fresh.data(), scratch.data()), 1);
    for (int32_t i = 0; i < m; ++i)
      EXPECT_TRUE(std::equal(kept.begin() + 72 * i, kept.begin() + 72 * (i + 1), fresh.begin() + 72 * i))
          << "first " << first << " point " << first + i;
    EXPECT_EQ(kept[72 * m], FOT_FEATURE_CONSTANT);
    // The kept features name their descriptors: the same shape again keeps them all.
    ASSERT_EQ(extract_sifts_reusing(after.data() + 2 * first, m, P, mag, ori, kept.data(), scratch.data(), &held, 0), 1);
    EXPECT_TRUE(std::equal(kept.begin(), kept.begin() + 72 * m + 1, fresh.begin()));
  }
  for (FotImage* im : {gray, mag, ori}) ReleaseImage(nullptr, im);
}

// Patches of each size inside the planes, across their edges and beyond them;
// angles over the whole circle and past it, magnitudes at the top of their range
// so that the bins wrap.
TEST(LandmarkTunedKernels, DescriptorHistogramEqualsThePortableForm) {
  struct Patch {
    int32_t P, C;
    const int32_t* table;
  };
  const Patch patches[] = {{9, 3, kFotSpatial9}, {15, 5, kFotSpatial15}, {30, 20, kFotSpatial30}};
  std::mt19937 rng(12);
  for (const int32_t w : {7, 31, 64})
    for (const int32_t h : {5, 33}) {
      FotImage* ori = CreateImage(nullptr, w, h, FOT_IMAGE_U16);
      FotImage* mag = CreateImage(nullptr, w, h, FOT_IMAGE_U16);
      ASSERT_TRUE(ori && mag);
      auto* o = static_cast<uint16_t*>(ori->data);
      auto* m = static_cast<uint16_t*>(mag->data);
      for (int32_t i = 0; i < w * h; ++i) {
        const uint32_t r = rng();
        o[i] = uint16_t((r & 15) == 0 ? r >> 16 : r % 361);
        m[i] = uint16_t((r & 0x300) == 0 ? 65535 : (r >> 12) & 0x3FF);
      }
      for (const Patch& p : patches)
        for (int32_t trial = 0; trial < 8; ++trial) {
          const int32_t x0 = int32_t(rng() % uint32_t(w + p.P)) - p.P / 2, y0 = int32_t(rng() % uint32_t(h + p.P)) - p.P / 2;
          const auto both = BothForms(std::vector<int32_t>(FOT_DESCRIPTOR_LENGTH, 7), [&](std::vector<int32_t>& d) {
            EXPECT_EQ(get2d_hist(ori, mag, p.table, p.C, x0, y0, p.P, p.P, d.data()), 1);
          });
          ASSERT_EQ(both.first, both.second) << "w " << w << " h " << h << " P " << p.P << " at " << x0 << "," << y0;
        }
      ReleaseImage(nullptr, ori);
      ReleaseImage(nullptr, mag);
    }
}

// Descriptor normalisation: histogram-like words of every size, words that reach
// the cap of the first step, square sums at and past 2^63 and 2^64, all zeros and
// negative words; lengths with every vector tail.
TEST(LandmarkTunedKernels, DescriptorNormalisationEqualsThePortableForm) {
  std::mt19937 rng(21);
  int32_t trials = 0;
  for (const int32_t n : {1, 3, 4, 5, 8, 17, 71, 72, 73})
    for (int32_t kind = 0; kind < 9; ++kind)
      for (int32_t trial = 0; trial < 300; ++trial, ++trials) {
        std::vector<int32_t> v(static_cast<size_t>(n));
        const int32_t bits = 4 + trial % 28;
        for (auto& x : v) x = int32_t(rng() >> (32 - bits));
        switch (kind) {
          case 1: v.assign(v.size(), 0); break;                               // nothing to scale
          case 2: v[rng() % n] = INT32_MAX; break;                             // the cap
          case 3: v.assign(v.size(), INT32_MAX); break;                        // sums past 2^64
          case 4: v[0] = INT32_MAX, v[n - 1] = n > 1 ? INT32_MAX : v[0]; break;  // at 2^63
          case 5: v[rng() % n] = -1 - int32_t(rng() % 1000); break;            // negative words
          case 6: for (auto& x : v) x = int32_t(rng() % 3); break;             // tiny sums
          case 7:
            // A word whose first quotient is a whole number: the root is o 1024 and
            // the word o j, the rest a word that brings the root there.
            if (n >= 2) {
              const int64_t o = 2 * int64_t(rng() % 900) + 3, R = o * 1024, p = o * int64_t(1 + rng() % 200);
              const int64_t f = int64_t(ceil(sqrt(double(R * R - p * p))));
              v.assign(v.size(), 0);
              v[size_t(trial) % v.size()] = int32_t(p);
              v[size_t(trial + 1) % v.size()] = int32_t(f);
            }
            break;
          default: break;
        }
        const auto both = BothForms(v, [&](std::vector<int32_t>& d) { norm_sift(d.data(), n); });
        ASSERT_EQ(both.first, both.second) << "n " << n << " kind " << kind << " trial " << trial;
      }
  EXPECT_EQ(trials, 9 * 9 * 300);
}

// Rotations, scalings and shifts, images 1 to 67 wide, samples at 0 and 255.
TEST(LandmarkTunedKernels, RotationEqualsThePortableForm) {
  std::mt19937 rng(14);
  uint32_t seed = 40;
  for (int32_t dw = 1; dw <= 67; dw += 3)
    for (const int32_t sw : {1, 2, 45}) {
      const int32_t sh = sw == 1 ? 3 : sw + 6, dh = 1 + dw % 13;
      FotImage* src = CreateImage(nullptr, sw, sh, FOT_IMAGE_U8);
      ASSERT_NE(src, nullptr);
      const std::vector<uint8_t> px = ExtremeBytes(size_t(sw) * sh, seed++);
      memcpy(src->data, px.data(), px.size());
      for (int32_t trial = 0; trial < 4; ++trial) {
        const float angle = float(rng() % 628) / 100.0f, scale = 0.5f + float(rng() % 100) / 50.0f;
        const float shift = trial == 3 ? 1e5f : float(int32_t(rng() % 60) - 20);
        const float matrix[6] = {scale * cosf(angle), scale * sinf(angle), shift, 0, 0, float(int32_t(rng() % 40) - 10)};
        const auto both = BothForms(std::vector<uint8_t>(size_t(dw) * dh, 0x99), [&](std::vector<uint8_t>& out) {
          FotImage* dst = CreateImage(nullptr, dw, dh, FOT_IMAGE_U8);
          ASSERT_NE(dst, nullptr);
          memcpy(dst->data, out.data(), out.size());
          EXPECT_EQ(affine_image(dst, src, matrix), 0);
          memcpy(out.data(), dst->data, out.size());
          // Block by block in any order, from a source that holds its pixels only
          // where affine_image_source says the blocks read them: the same image.
          FotImage* part = CreateImage(nullptr, sw, sh, FOT_IMAGE_U8);
          ASSERT_NE(part, nullptr);
          memset(part->data, 0x77, px.size());
          memset(dst->data, 0x99, out.size());
          std::vector<std::pair<int32_t, int32_t>> blocks;
          for (int32_t by = 0; by < dh; by += 8)
            for (int32_t bx = 0; bx < dw; bx += 8) blocks.push_back({bx, by});
          std::shuffle(blocks.begin(), blocks.end(), std::mt19937(uint32_t(dw + trial)));
          for (const auto& b : blocks) {
            int32_t box[4];
            affine_image_source(matrix, b.first, b.first + 8, b.second, b.second + 8, box);
            for (int32_t y = std::max(box[2], 0); y < std::min(box[3], sh); ++y)
              for (int32_t x = std::max(box[0], 0); x < std::min(box[1], sw); ++x)
                static_cast<uint8_t*>(part->data)[y * sw + x] = px[size_t(y) * sw + x];
            EXPECT_EQ(affine_image_span(dst, part, matrix, b.first, b.first + 8, b.second, b.second + 8), 0);
          }
          const uint8_t* d = static_cast<const uint8_t*>(dst->data);
          EXPECT_EQ(std::vector<uint8_t>(d, d + out.size()), out) << "block by block";
          ReleaseImage(nullptr, part);
          ReleaseImage(nullptr, dst);
        });
        ASSERT_EQ(both.first, both.second) << "dw " << dw << " sw " << sw << " trial " << trial;
      }
      ReleaseImage(nullptr, src);
    }
}

TEST(LandmarkTunedKernels, AveragedCropEqualsThePortableForm) {
  struct Layout {
    uint32_t format;
    int32_t bytes;
  };
  const Layout layouts[] = {{0x801, 1}, {0x701, 1}, {0x501, 2}, {0x201, 3}};
  uint32_t seed = 4;
  for (const Layout& lay : layouts)
    for (const int32_t dw : {1, 17, 67, 200})
      for (const int32_t frame_w : {33, 641}) {
        const int32_t frame_h = frame_w * 3 / 4 + 1, pitch = frame_w * lay.bytes + 7;
        const std::vector<uint8_t> plane = ExtremeBytes(size_t(pitch) * frame_h + 1, seed++);
        FotFrame frame{lay.format, const_cast<uint8_t*>(plane.data()) + 1, frame_w, frame_h, pitch};
        std::mt19937 rng(seed);
        for (int32_t trial = 0; trial < 12; ++trial) {
          // Crops inside the frame, across its edges and larger than it.
          const int32_t side = 2 + int32_t(rng() % uint32_t(frame_w + frame_w / 2));
          const int32_t left = int32_t(rng() % uint32_t(frame_w + side)) - side / 2;
          const int32_t top = int32_t(rng() % uint32_t(frame_h + side)) - side / 2;
          const int32_t tracking = trial & 1, code = 1 + trial % 4;
          struct Crop {
            int32_t rc = 0, crop[4] = {}, bounds[4] = {};
            float scale = 0;
            std::vector<uint8_t> px;
            bool operator==(const Crop& o) const {
              return rc == o.rc && memcmp(crop, o.crop, sizeof crop) == 0 &&
                     memcmp(bounds, o.bounds, sizeof bounds) == 0 && scale == o.scale && px == o.px;
            }
          };
          const auto both = BothForms(Crop{}, [&](Crop& c) {
            FotImage* gray = CreateImage(nullptr, dw, dw, FOT_IMAGE_U8);
            ASSERT_NE(gray, nullptr);
            c.rc = norm_face(gray, &frame, left, top, side, side, dw, c.crop, &c.scale, tracking, code, c.bounds);
            const uint8_t* g = static_cast<const uint8_t*>(gray->data);
            c.px.assign(g, g + size_t(dw) * dw);
            // The crop made block by block in any order, over stale pixels, is the same.
            FotCropPlan plan;
            int32_t crop2[4] = {}, bounds2[4] = {};
            float scale2 = 0;
            memset(gray->data, 0x77, size_t(dw) * dw);
            if (norm_face_plan(gray, &frame, left, top, side, side, crop2, &scale2, tracking, code, bounds2, &plan) == 0) {
              std::vector<std::pair<int32_t, int32_t>> blocks;
              for (int32_t by = 0; by < dw; by += 8)
                for (int32_t bx = 0; bx < dw; bx += 8) blocks.push_back({bx, by});
              std::shuffle(blocks.begin(), blocks.end(), std::mt19937(uint32_t(left + top)));
              for (const auto& b : blocks) norm_face_fill(gray, &plan, b.first, b.first + 8, b.second, b.second + 8);
              ASSERT_EQ(std::vector<uint8_t>(g, g + size_t(dw) * dw), c.px) << "block by block";
              ASSERT_EQ(memcmp(crop2, c.crop, sizeof crop2) | memcmp(bounds2, c.bounds, sizeof bounds2), 0);
            }
            ReleaseImage(nullptr, gray);
          });
          ASSERT_TRUE(both.first == both.second)
              << "format " << lay.format << " dw " << dw << " frame " << frame_w << " crop " << left << "," << top
              << " side " << side;
        }
      }
}

TEST(LandmarkTunedKernels, SearchGivesThePortableShapes) {
  synthface::RenderOptions o;
  o.width = 640;
  o.height = 480;
  synthface::Frame f = synthface::Render(synthface::FrontalShape(320, 250, 240), o);
  FotFrame frame{f.format, f.plane0(), f.width, f.height, f.pitch0()};
  FotFaceBox box = {200, 130, 240, 240};
  int32_t code = 1;
  FotFaceList list{&box, 1, &code};
  const auto both = BothForms(std::vector<int32_t>(3 * 78 + 1, 0), [&](std::vector<int32_t>& out) {
    FotHandle* h = fot_create(nullptr);
    ASSERT_NE(h, nullptr);
    out[0] = fot_search(nullptr, h, &frame, &list, FOT_MODE_DETECT, 1, out.data() + 1);
    fot_search(nullptr, h, &frame, &list, FOT_MODE_REFINE, 1, out.data() + 79);
    fot_search(nullptr, h, &frame, &list, FOT_MODE_TRACK, 1, out.data() + 157);
    fot_release(nullptr, &h);
  });
  EXPECT_EQ(both.first, both.second);
  EXPECT_LT(std::count(both.first.begin() + 1, both.first.end(), 0), 3 * 78) << "no shapes placed";
}

}  // namespace
