// Test support: an engine created through the component, with helpers to
// paint its working images and place faces in its list.
#ifndef FACELIB_TRACK_VFT_TEST_SUPPORT_H
#define FACELIB_TRACK_VFT_TEST_SUPPORT_H

#include <gtest/gtest.h>
#include <string.h>

#include "vft_api.h"
#include "vft_engine.h"

namespace vfttest {

struct StaticEngine {
  TrackResult result{};
  TrackEngine* h = nullptr;
  explicit StaticEngine(int32_t w = 640, int32_t h_ = 480, int32_t scale = 12, int32_t faces = 4,
                        uint32_t format = VFT_FMT_LPYUV420, int32_t mode = 7) {
    const TrackInit init = {w, h_, format, w};
    EXPECT_EQ(VMFPVF_InitialFaceEngine(nullptr, &init, &result, &h, mode, scale, faces), 0);
  }
  ~StaticEngine() { VMFPVF_UninitialFaceEngine(nullptr, &h, &result); }
  TrackState* st() const { return h->state; }
  TrackFaceList* list() const { return h->list; }
  // A face at an inclusive frame rectangle, appended to the list.
  int32_t AddFace(TrackRect r, int32_t hits = 2, int32_t shown = 1) {
    TrackFaceList* l = list();
    const int32_t i = l->count++;
    l->rect[i] = r;
    l->hits[i] = hits;
    l->shown[i] = shown;
    l->updated[i] = 1;
    return i;
  }
};

inline void Fill(VfImage* img, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t v) {
  for (int32_t y = y0; y <= y1; y++) memset(img->imageData + y * img->widthStep + x0, v, x1 - x0 + 1);
}
inline void Fill(VfImage* img, uint8_t v) { Fill(img, 0, 0, img->width - 1, img->height - 1, v); }

}  // namespace vfttest

#endif
