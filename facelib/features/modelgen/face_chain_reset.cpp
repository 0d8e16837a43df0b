/*
 * Runs the face reset on one portrait in a context of its own, starting from the given box or,
 * with a null box, from the reset's own detection, and returns the chosen face's points as a flat
 * x, y list.
 */
#include "face_chain.h"
#include "vff_api.h"

namespace facechain {

bool ResetOutline(const Portrait& p, uint32_t eModel, const Box* box, std::vector<int32_t>* outline) {
  VffContext* h = nullptr;
  if (VFF_Create(nullptr, nullptr, &h) != 0) return false;
  VffFaceRects rects{};
  if (box) {
    rects.lFaceNum = 1;
    rects.rcFace[0] = Rect{box->left, box->top, box->left + box->width, box->top + box->height};
  }
  static VffParam param;
  VffFaceInfo info{};
  VSVL_OFFSCREEN img = p.image;
  const int32_t r = VFF_ResetFaceInImage(h, &img, box ? &rects : nullptr, nullptr, &param, &info, eModel);
  bool ok = r == 0 && info.lFaceNum >= 1;
  if (ok) {
    // The face the reset found nearest the teacher's face.
    Box b;
    int32_t pick = -1;
    // Each rectangle is passed to NearestFace as a list of one, and the first it accepts ends the
    // loop. If none is accepted, pick stays -1 and the function returns false with an empty
    // outline.
    for (int32_t i = 0; i < info.lFaceNum && pick < 0; ++i)
      if (NearestFace(p, &info.rcFace[i].left, 1, 4, &b)) pick = i;
    Point pts[95];
    int32_t count = 0;
    ok = pick >= 0;
    if (ok) VFF_GetFeaturePoints(h, pick, pts, &count, nullptr);
    ok = ok && count > 0;
    outline->clear();
    for (int32_t i = 0; ok && i < count; ++i) outline->push_back(pts[i].x), outline->push_back(pts[i].y);
  }
  VFF_Release(h);
  return ok;
}

}  // namespace facechain
