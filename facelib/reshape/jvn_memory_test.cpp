// Running out of memory: every allocation of an engine's life failed in turn ends
// creation or the transform with 4, and releasing the engine leaves no block.
#include <gtest/gtest.h>

#include "jvn_api.h"
#include "jvn_heap_hook.h"
#include "jvn_test_support.h"

namespace {

// Creates, transforms and releases; the result of the first failing step.
int32_t Lifetime(int32_t feature, jvntest::Image* img, const JvnFaceInput* faces, VSVL_OFFSCREEN* dst) {
  JvnEngine* e = nullptr;
  int32_t rc = JVN_Init(nullptr, feature, 2, &e);
  // A failed creation returns without JVN_UnInit, so the caller's block count also checks that
  // JVN_Init gave back whatever it had taken.
  if (rc != 0) return rc;
  int32_t in[2] = {80, 80};
  JVN_SetIntensity(e, in);
  rc = JVN_Transform(e, &img->img, faces, dst);
  // Runs whether or not the transform failed, and rc is kept across it.
  JVN_UnInit(e);
  return rc;
}

}  // namespace

TEST(JvnMemory, EachFailedAllocationReportsFourAndLeaksNothing) {
  jvntest::FaceSet face(jvntest::MiddleFace(), 1);
  for (uint32_t fmt : {0x501u, 0x801u, 0x603u}) {
    for (int32_t feature = 0; feature <= 5; ++feature) {
      for (bool toSelf : {false, true}) {
        const jvntest::Image frame = jvntest::FaceFrame(fmt, jvntest::MiddleFace());
        jvntest::Image img = frame;
        jvnheap::Reset(0);
        // Taken once the face set and both images exist, so blocks they hold are not counted as
        // leaks.
        const int64_t base = jvnheap::live;
        ASSERT_EQ(Lifetime(feature, &img, &face.input, toSelf ? &img.img : nullptr), 0);
        const int64_t count = jvnheap::seen;
        ASSERT_EQ(jvnheap::live, base);
        // With a count of 0 the loop below would run no case and still pass.
        ASSERT_GT(count, 4);
        // The clean run's count sets the range: a count of 6 gives six lifetimes, failing
        // allocation 1, then 2, up to 6.
        for (int64_t k = 1; k <= count; ++k) {
          // Restored before the counter is reset, so this copy cannot shift which allocation
          // fails.
          img = frame;
          jvnheap::Reset(k);
          EXPECT_EQ(Lifetime(feature, &img, &face.input, toSelf ? &img.img : nullptr), 4)
              << std::hex << fmt << std::dec << " feature " << feature << " allocation " << k << " of " << count;
          EXPECT_EQ(jvnheap::live, base);
        }
        // Disarms the last k before the next pass builds its images.
        jvnheap::Reset(0);
      }
    }
  }
}

TEST(JvnMemory, ATransformKeepsNoBlockPastItsReturn) {
  jvntest::FaceSet face(jvntest::MiddleFace(), 1);
  for (int32_t feature = 0; feature <= 5; ++feature) {
    jvntest::Image img = jvntest::FaceFrame(0x501, jvntest::MiddleFace());
    jvnheap::Reset(0);
    JvnEngine* e = nullptr;
    ASSERT_EQ(JVN_Init(nullptr, feature, 2, &e), 0);
    int32_t in[2] = {80, 80};
    JVN_SetIntensity(e, in);
    // The baseline includes the blocks the engine itself holds, so only what a transform adds
    // shows up.
    const int64_t created = jvnheap::live;
    // The second run catches growth on an engine that has already been used.
    for (int run = 0; run < 2; ++run) {
      ASSERT_EQ(JVN_Transform(e, &img.img, &face.input, nullptr), 0);
      EXPECT_EQ(created, jvnheap::live) << "feature " << feature << " run " << run;
    }
    JVN_UnInit(e);
  }
}
