/*
 * Exercises creating, switching and releasing landmark trackers, then the check a model blob must
 * pass before a handle can be built on it. The lifecycle test drives an allocation counter that
 * carries over between calls, so it resets the counter before each create and clears the failure
 * setting at its end. The blob test puts an encoded model in force for one scope and uses the
 * result of fot_create as the verdict.
 */
#include "fot_tracker.h"

#include <string.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "fot_alloc_fixture.h"
#include "fot_test_support.h"

namespace {

TEST(FotTrackerLifecycle, FailingEveryAllocationOfCreateGivesNullAndLeaksNothing) {
  std::vector<uint8_t> arena(8u << 20);
  MMemMgr pool = MMemMgrCreate(arena.data(), uint32_t(arena.size()));
  ASSERT_NE(pool, nullptr);
  // Baseline taken after the pool exists, so the pool itself does not count as a leak.
  const int64_t before = fottest::LiveBlocks();
  fottest::FailAllocation(0);
  FotHandle* h = fot_create(pool);
  ASSERT_NE(h, nullptr);
  // Read before the release; a successful create makes this many allocations, so failing 1 to
  // total reaches each of them.
  const int64_t total = fottest::AllocationsMade();
  EXPECT_GT(total, 20);
  fot_release(pool, &h);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(fottest::LiveBlocks(), before);
  // Measured after one create and release, so the final comparison looks only at what the failed
  // creates leave in the pool, including fragmentation that a block count would not show.
  const uint32_t freeWhole = GetMaxAllocMemSize(pool);
  for (int64_t k = 1; k <= total; ++k) {
    fottest::FailAllocation(k);
    EXPECT_EQ(fot_create(pool), nullptr) << "allocation " << k;
    EXPECT_EQ(fottest::LiveBlocks(), before) << "allocation " << k;
  }
  fottest::FailAllocation(0);
  EXPECT_EQ(GetMaxAllocMemSize(pool), freeWhole);
  MMemMgrDestroy(pool);
}

TEST(FotTrackerLifecycle, ReleaseOfAbsentHandleOrTrackerDoesNothing) {
  fot_release(nullptr, nullptr);
  FotHandle* h = nullptr;
  fot_release(nullptr, &h);
  FotTracker* t = nullptr;
  fot_release_one(nullptr, &t);
  EXPECT_EQ(h, nullptr);
}

TEST(FotTrackerModel, SwitchResizesImagesInPlaceAndDropsTracking) {
  FotHandle* h = fot_create(nullptr);
  ASSERT_NE(h, nullptr);
  FotTracker* t = h->trackers[0];
  EXPECT_EQ(t->mode, 1);
  EXPECT_EQ(h->trackers[1]->mode, 1);
  void* pixels = t->grayImage->data;
  t->tracking = 1;
  // Gradients of the previous layout: in the new one they would lie on its border,
  // which the gradient never writes.
  for (FotImage* im : {t->magnitudeImage, t->orientationImage})
    memset(im->data, 0x5A, 200 * 200 * sizeof(uint16_t));
  ASSERT_EQ(change_model(t, 0), 0);
  for (FotImage* im : {t->magnitudeImage, t->orientationImage}) {
    // The same buffer is now read as 100 × 100, so its first 10000 values are the whole plane.
    const auto* v = static_cast<const uint16_t*>(im->data);
    EXPECT_EQ(std::count(v, v + 100 * 100, 0), 100 * 100) << "stale gradients kept";
  }
  EXPECT_EQ(t->tracking, 0);
  for (FotImage* im : {t->grayImage, t->workImage, t->magnitudeImage, t->orientationImage}) {
    EXPECT_EQ(im->width, 100);
    EXPECT_EQ(im->height, 100);
  }
  // The pixel buffer survives the switch, so it must keep room for 200 × 200 when mode 1 comes
  // back.
  EXPECT_EQ(t->grayImage->data, pixels);
  EXPECT_EQ(t->pointCount, 10);
  // 72 × 10 + 1; the 5-point model below gives 72 × 5 + 1 = 361.
  EXPECT_EQ(t->featureLength, 721);
  EXPECT_EQ(t->patchSize, 9);
  ASSERT_EQ(change_model(t, 2), 0);
  EXPECT_EQ(t->featureLength, 361);
  EXPECT_EQ(t->patchSize, 30);
  ASSERT_EQ(change_model(t, 1), 0);
  EXPECT_EQ(t->grayImage->width, 200);
  EXPECT_EQ(t->orientationImage->height, 200);
  EXPECT_EQ(t->featureLength, 2809);
  // A refused switch returns FOT_ERR_NO_TRACKER, for a null tracker and for a mode outside 0 to 2
  // alike, and leaves the current mode in place.
  EXPECT_EQ(change_model(nullptr, 0), 2);
  EXPECT_EQ(change_model(t, 3), 2);
  EXPECT_EQ(change_model(t, -1), 2);
  EXPECT_EQ(t->mode, 1);
  fot_release(nullptr, &h);
}

TEST(FotTrackerModel, MeanShapesOfTurnedFacesAreQuarterTurnsOfTheUprightOne) {
  FotTracker* t = fot_create_one(nullptr);
  ASSERT_NE(t, nullptr);
  EXPECT_FLOAT_EQ(t->meanShapes[3][0], 155.988f);
  EXPECT_FLOAT_EQ(t->meanShapes[3][1], 130.041f);
  EXPECT_FLOAT_EQ(t->meanShapes[1][0], 69.959f);   // (y, S − x)
  EXPECT_FLOAT_EQ(t->meanShapes[1][1], 155.988f);
  EXPECT_FLOAT_EQ(t->meanShapes[2][0], 130.041f);  // (S − y, x)
  EXPECT_FLOAT_EQ(t->meanShapes[2][1], 44.012f);
  EXPECT_EQ(memcmp(t->initialShape, kFotMeanShape39, sizeof(kFotMeanShape39)), 0);
  fot_release_one(nullptr, &t);
  EXPECT_EQ(t, nullptr);
}

TEST(FotTrackerVersion, SameRecordEveryCall) {
  const FotVersion* v = FOT_GetVersion();
  ASSERT_EQ(v, FOT_GetVersion());
  EXPECT_EQ(v->major, 1);
  EXPECT_EQ(v->minor, 4);
  EXPECT_EQ(v->build, 12012);
  EXPECT_EQ(v->revision, 85);
  EXPECT_STREQ(v->version, "Velmora_VideoOutline_1.4.12012.85");
  EXPECT_STREQ(v->date, "12/29/2014");
  EXPECT_GT(strlen(v->copyright), 0u);
  EXPECT_LT(strlen(v->copyright), sizeof(v->copyright));
}

TEST(FotModelStore, BuiltInBlobPassesTheHeaderCheck) {
  const FotModelSet* m = fotActiveModels();
  ASSERT_NE(m, nullptr);
  EXPECT_NE(m->start39, nullptr);
  EXPECT_NE(m->yaw, nullptr);
}

TEST(FotModelStore, BlobsThatDoNotMatchTheHeaderAreRefused) {
  const std::vector<uint8_t> good = fotmodel::EncodeModelBlob(fotmodel::ZeroModel());
  struct Case {
    const char* name;
    // Offsets follow EncodeModelBlob: 12 is the low byte of the first section count, 44 that of
    // the stored checksum, and 100 lies in the body, which starts at 48.
    size_t offset;  // byte to change; SIZE_MAX truncates the blob instead
  };
  const Case cases[] = {{"magic", 0}, {"layout version", 4}, {"section size", 12},
                        {"checksum", 44}, {"payload byte", 100}, {"truncated", SIZE_MAX}};
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = good;
    if (c.offset == SIZE_MAX) {
      // The header still states the full body size, now 4 more than the bytes that follow.
      bad.resize(bad.size() - 4);
    } else {
      bad[c.offset] ^= 1;
    }
    fottest::ScopedModel model(std::move(bad));
    FotHandle* h = fot_create(nullptr);
    EXPECT_EQ(h, nullptr) << c.name;
    fot_release(nullptr, &h);
  }
  // Control case: the unaltered blob is accepted, so the refusals above come from the changed
  // bytes and not from the all-zero model.
  fottest::ScopedModel model(good);
  FotHandle* h = fot_create(nullptr);
  EXPECT_NE(h, nullptr);
  fot_release(nullptr, &h);
}

}  // namespace
