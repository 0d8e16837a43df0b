// Region filter of a face mask after the graph cut, with its line erasers and
// the turns into the face's upright frame.
#include "vmsk_facefilter.h"

#include <stdlib.h>

#include "vmsk_image.h"
#include "vmsk_label.h"
#include "vmsk_layout.h"

namespace {

// Cleans a face mask in which 255 marks the face, working in place on the pixels. Region_Filter
// erases short runs, labels the connected regions of what is left, picks a main region by its
// overlap with the face rectangle, and then spares other regions by their size and position. Those
// positions are compared after turning boxes and centres by the roll angle, while the pixels stay
// in the image's own frame. The line erasers and turning functions can also be called on their
// own.
inline bool Usable(const MyImg* m) {
  return vmsk::IsByteImage(m) && m->width > 0 && m->height > 0;
}

// Runs of 255 along one line (length n, element i at p[i * stride]) that end
// before the line's end; decide(first, length) says whether a run is erased.
template <typename Decide>
void EraseRuns(uint8_t* p, int32_t n, intptr_t stride, Decide decide) {
  int32_t start = -1;
  for (int32_t i = 0; i < n; ++i) {
    if (p[i * stride] == 255) {
      if (start < 0) start = i;
      continue;
    }
    if (start >= 0 && decide(start, i - start)) {
      for (int32_t k = start; k < i; ++k) p[k * stride] = 0;
    }
    start = -1;
  }
}

// width and height are those of the frame before the turn. With W=100, H=50 and angle 90, point
// (10, 5) becomes (44, 10), in a frame 50 wide and 100 high. Angles outside 46 to 315, negative
// ones included, leave the point as it is.
void TurnPoint(int32_t angle, int32_t W, int32_t H, Point* p) {
  const int32_t x = p->x, y = p->y;
  if (angle >= 46 && angle <= 135) {
    *p = Point{H - 1 - y, x};
  } else if (angle >= 136 && angle <= 225) {
    *p = Point{W - 1 - x, H - 1 - y};
  } else if (angle >= 226 && angle <= 315) {
    *p = Point{y, W - 1 - x};
  }
}

// Owns the working buffers of Region_Filter, so its early returns need no cleanup of their own.
// The labelling call fills regions, which is released here with the same memory manager.
struct Scratch {
  MMemMgr mem;
  MyImg* copy = nullptr;
  MyImg* labels = nullptr;
  LabelRegion* regions = nullptr;
  int32_t* flags = nullptr;
  ~Scratch() {
    vfvideomskd_ReleaseImg(mem, &copy);
    vfvideomskd_ReleaseImg(mem, &labels);
    MMemFree(mem, regions);
    MMemFree(mem, flags);
  }
};

// Pixels of region `label` inside the rectangle (right and bottom exclusive).
int32_t CountInside(const MyImg& labels, const LabelRegion& r, const Rect& f) {
  const int32_t y0 = r.top > f.top ? r.top : f.top, y1 = r.bottom < f.bottom ? r.bottom : f.bottom;
  const int32_t x0 = r.left > f.left ? r.left : f.left, x1 = r.right < f.right ? r.right : f.right;
  int32_t n = 0;
  // The face rectangle may reach past the image, so the overlap is also clamped to the label image
  // before pixels are read.
  for (int32_t y = y0 < 0 ? 0 : y0; y < y1 && y < labels.height; ++y) {
    const int32_t* row = vmsk::Row32(labels, y);
    for (int32_t x = x0 < 0 ? 0 : x0; x < x1 && x < labels.width; ++x) n += row[x] == r.label;
  }
  return n;
}

// Keeps the three largest regions that touch the rectangle, then returns the index of the one with
// most pixels inside it. Areas 50, 80, 60 give the order 1, 2, 0. A tie goes to the earlier
// candidate, and index 0 is returned when nothing touches, so n must be at least 1.
int32_t MainRegion(const MyImg& labels, const LabelRegion* regions, int32_t n, const Rect& f) {
  int32_t cand[3] = {-1, -1, -1};
  for (int32_t i = 0; i < n; ++i) {
    const LabelRegion& r = regions[i];
    if (!(r.left < f.right && r.right > f.left && r.top < f.bottom && r.bottom > f.top)) continue;
    for (int32_t c = 0; c < 3; ++c) {
      if (cand[c] < 0 || r.area > regions[cand[c]].area) {
        // Shifts from the back so that no candidate is overwritten before it has moved; the former
        // third drops out.
        for (int32_t k = 2; k > c; --k) cand[k] = cand[k - 1];
        cand[c] = i;
        break;
      }
    }
  }
  int32_t best = 0, bestCount = 0;
  for (int32_t c = 0; c < 3; ++c) {
    const int32_t k = cand[c] < 0 ? 0 : cand[c];
    const int32_t count = CountInside(labels, regions[k], f);
    if (count > bestCount) {
      bestCount = count;
      best = k;
    }
  }
  return best;
}

void TurnedRegion(int32_t angle, int32_t W, int32_t H, const LabelRegion& r, Rect* box, Point* c) {
  *box = Rect{r.left, r.top, r.right, r.bottom};
  *c = Point{r.centreX, r.centreY};
  RotateRectByRoll(angle, W, H, box, c);
}

// Clears a border pixel whose inner neighbour is not 255. The size checks keep the neighbour
// inside the image, and the top and bottom pass sees what the side pass has already cleared.
void TrimBorderSlivers(MyImg* mask) {
  const int32_t W = mask->width, H = mask->height;
  if (W >= 2) {
    for (int32_t y = 0; y < H; ++y) {
      uint8_t* row = vmsk::Row(*mask, y);
      if (row[0] == 255 && row[1] != 255) row[0] = 0;
      if (row[W - 1] == 255 && row[W - 2] != 255) row[W - 1] = 0;
    }
  }
  if (H >= 2) {
    uint8_t* first = vmsk::Row(*mask, 0);
    const uint8_t* second = vmsk::Row(*mask, 1);
    uint8_t* last = vmsk::Row(*mask, H - 1);
    const uint8_t* before = vmsk::Row(*mask, H - 2);
    for (int32_t x = 0; x < W; ++x) {
      if (first[x] == 255 && second[x] != 255) first[x] = 0;
      if (last[x] == 255 && before[x] != 255) last[x] = 0;
    }
  }
}

}  // namespace

extern "C" {

// Here maxLen is inclusive: with 4, a run of 4 goes. Columns are scanned after the rows have been
// changed, so a row erasure can shorten a column run enough for it to go too.
int32_t vfvideomskd_Line_Erase2(MyImg* mask, int32_t maxLen) {
  if (!mask) return VMSK_ERR_NULL;
  if (!Usable(mask)) return VMSK_ERR_BAD_VALUE;
  auto shortRun = [&](int32_t, int32_t len) { return len <= maxLen; };
  for (int32_t y = 0; y < mask->height; ++y) EraseRuns(vmsk::Row(*mask, y), mask->width, 1, shortRun);
  for (int32_t x = 0; x < mask->width; ++x) {
    EraseRuns(mask->data + x, mask->height, mask->rowBytes, shortRun);
  }
  return VMSK_OK;
}

// Here maxLen is exclusive, and the zone protects runs from erasure unless they are a single
// pixel. With maxLen 5, a run of 4 is erased outside the zone and kept inside.
int32_t vfvideomskd_Line_Erase(MyImg* mask, const Rect* zone, int32_t maxLen) {
  if (!mask || !zone || !Usable(mask)) return VMSK_ERR_BAD_VALUE;
  for (int32_t y = 0; y < mask->height; ++y) {
    EraseRuns(vmsk::Row(*mask, y), mask->width, 1, [&](int32_t first, int32_t len) {
      if (len == 1) return true;
      if (len >= maxLen) return false;
      // first + len is one past the run, so a run that ends right beside the zone also reaches it:
      // pixels 7 to 9 count for a left edge of 10. Rows above the zone's top get no protection.
      const bool reaches = first + len >= zone->left && first <= zone->right && y >= zone->top;
      return !reaches;
    });
  }
  for (int32_t x = 0; x < mask->width; ++x) {
    // Columns are protected by x alone, over their whole height.
    const bool inZone = x >= zone->left && x <= zone->right;
    EraseRuns(mask->data + x, mask->height, mask->rowBytes, [&](int32_t, int32_t len) {
      return len == 1 || (len < maxLen && !inZone);
    });
  }
  return VMSK_OK;
}

int32_t vfvideomskd_LineFilterByFeaturePts(const MyImg* src, const Rect* rect, int32_t pointMode,
                                           const Point* points, MyImg* dst) {
  if (!src || !rect || !dst || !Usable(src) || !Usable(dst)) return VMSK_ERR_BAD_VALUE;
  if (src->width != dst->width || src->height != dst->height) return VMSK_ERR_BAD_VALUE;
  if ((pointMode == 1 || pointMode == 2) && !points) return VMSK_ERR_BAD_VALUE;
  // Filtering in place is allowed: when both images share their pixels the copy is skipped.
  if (src != dst && src->data != dst->data) {
    for (int32_t y = 0; y < src->height; ++y) {
      const uint8_t* s = vmsk::Row(*src, y);
      uint8_t* d = vmsk::Row(*dst, y);
      for (int32_t x = 0; x < src->width; ++x) d[x] = s[x];
    }
  }
  Rect zone;
  int32_t maxLen;
  if (pointMode == 1) {
    // The top mirrors point 14 about point 2 in y: with y values of 100 and 60 it becomes 2 * 60 -
    // 100 = 20.
    zone = Rect{points[12].x, 2 * points[2].y - points[14].y, points[13].x, points[14].y};
    maxLen = 5;
  } else if (pointMode == 2) {
    zone = Rect{points[1].x, 2 * points[21].y - points[9].y, points[17].x, points[9].y};
    maxLen = 5;
  } else if (pointMode == 0) {
    // Without points the face rectangle is extended upwards by a fifth of its height, so 100 to
    // 200 becomes 80 to 200.
    zone = Rect{rect->left, rect->top - (rect->bottom - rect->top) / 5, rect->right, rect->bottom};
    maxLen = 4;
  } else {
    // Any other mode succeeds with dst holding the unfiltered source.
    return VMSK_OK;
  }
  if (zone.top < 0) zone.top = 0;
  return vfvideomskd_Line_Erase(dst, &zone, maxLen);
}

int32_t vfvideomskd_RotatePts(int32_t angle, int32_t width, int32_t height, Point* points,
                              int32_t count) {
  if (!points) return VMSK_ERR_NULL;
  for (int32_t i = 0; i < count; ++i) TurnPoint(angle, width, height, &points[i]);
  return VMSK_OK;
}

// Opposite edges swap where an axis flips, which keeps left below right. With W=100, H=50 and
// angle 90, the box (10, 5, 30, 20) becomes (29, 10, 44, 30). Either pointer may be null.
void RotateRectByRoll(int32_t angle, int32_t width, int32_t height, Rect* rect, Point* point) {
  if (point) TurnPoint(angle, width, height, point);
  if (!rect) return;
  const Rect r = *rect;
  const int32_t W = width, H = height;
  if (angle >= 46 && angle <= 135) {
    *rect = Rect{H - 1 - r.bottom, r.left, H - 1 - r.top, r.right};
  } else if (angle >= 136 && angle <= 225) {
    *rect = Rect{W - 1 - r.right, H - 1 - r.bottom, W - 1 - r.left, H - 1 - r.top};
  } else if (angle >= 226 && angle <= 315) {
    *rect = Rect{r.top, W - 1 - r.right, r.bottom, W - 1 - r.left};
  }
}

int32_t vfvideomskd_Region_Filter(MMemMgr mem, MyImg* mask, int32_t mode, int32_t pointMode,
                                  const FaceRec* face) {
  if (!mask || !face) return VMSK_ERR_NULL;
  if (!Usable(mask)) return VMSK_ERR_BAD_VALUE;
  const int32_t W = mask->width, H = mask->height;
  const Rect f = face->rtFace;
  Scratch s{mem};
  s.copy = vfvideomskd_CreateImg(mem, W, H, 32, 1);
  s.labels = vfvideomskd_CreateImg(mem, W, H, 32, 1);
  if (!s.copy || !s.labels) return VMSK_ERR_NO_MEMORY;
  const bool hasPoints = face->pptPoints && (face->lPtsNum == 16 || face->lPtsNum == 95);
  // The point modes read points up to 14 (16 points) or 21 (95 points): a
  // shorter list counts as no points, and the line filter then erases nothing.
  const bool longEnough = (pointMode == 1 && face->lPtsNum >= 16) || (pointMode == 2 && face->lPtsNum >= 95);
  vfvideomskd_LineFilterByFeaturePts(mask, &f, pointMode, longEnough ? face->pptPoints : nullptr, mask);
  // The copy is taken after the line erasing so that writing it back keeps it.
  vfvideomskd_U1to_I32(mask, s.copy);

  const int32_t n = vfvideomskd_Connectivity_labeling2(mem, s.copy, 0, s.labels, &s.regions);
  if (n == VMSK_ERR_NO_MEMORY) return n;
  // With no regions to judge, the mask keeps the result of the line erasing and the border trim is
  // not run.
  if (n <= 0 || !s.regions) return VMSK_OK;
  s.flags = static_cast<int32_t*>(MMemAlloc(mem, static_cast<uint32_t>(n * sizeof(int32_t))));
  if (!s.flags) return VMSK_ERR_NO_MEMORY;
  // 1 means erase and 0 means keep. Every region starts as erased, and the tests below can only
  // spare it.
  for (int32_t i = 0; i < n; ++i) s.flags[i] = 1;

  // Chosen with the unturned rectangle, because the label image is not turned either.
  const int32_t m = MainRegion(*s.labels, s.regions, n, f);
  const int32_t angle = face->lAngle;
  Rect F = f;
  RotateRectByRoll(angle, W, H, &F, nullptr);
  Rect M;
  Point mc;
  TurnedRegion(angle, W, H, s.regions[m], &M, &mc);
  s.flags[m] = 0;
  if (mode == 1 || mode == 2) {
    for (int32_t i = 0; i < n; ++i) {
      if (i == m || s.regions[i].area < 20) continue;
      Rect K;
      Point kc;
      TurnedRegion(angle, W, H, s.regions[i], &K, &kc);
      // Mode 1 spares regions below the main one: for a face 90 wide and 120 high, the centres
      // must be less than 30 apart sideways and the gap under 12. Mode 2 wants the centre within
      // the face's sides and the region's bottom no more than 11 above the main region's top.
      const bool keep =
          mode == 1 ? kc.y >= M.bottom && abs(kc.x - mc.x) < (F.right - F.left) / 3 &&
                          K.top - M.bottom < (F.bottom - F.top) / 10
                    : F.left < kc.x && kc.x < F.right && abs(kc.x - mc.x) < (F.right - F.left) / 2 &&
                          K.bottom - M.top >= -11;
      if (keep) s.flags[i] = 0;
    }
  }
  if (hasPoints) {
    // Starts inside out, so that the points themselves set the edges of their bounding box.
    Rect P{W, H, 0, 0};
    for (int32_t i = 0; i < face->lPtsNum; ++i) {
      const Point& p = face->pptPoints[i];
      if (p.x < P.left) P.left = p.x;
      if (p.y < P.top) P.top = p.y;
      if (p.x > P.right) P.right = p.x;
      if (p.y > P.bottom) P.bottom = p.y;
    }
    RotateRectByRoll(angle, W, H, &P, nullptr);
    const int32_t half = s.regions[m].area / 2;
    for (int32_t i = 0; i < n; ++i) {
      // A second chance for regions still marked: with a main area of 1000, those of 11 to 499
      // pixels qualify, including ones under the limit of 20 above.
      if (s.flags[i] == 0 || s.regions[i].area < 11 || s.regions[i].area >= half) continue;
      Rect K;
      Point kc;
      TurnedRegion(angle, W, H, s.regions[i], &K, &kc);
      // The region must end between 11 above the points' box and its bottom edge, and may stick
      // out by at most 9 on either side.
      if (P.top - 11 <= K.bottom && K.bottom < P.bottom && K.left >= P.left - 9 && P.left < kc.x &&
          kc.x < P.right && K.right <= P.right + 9) {
        s.flags[i] = 0;
      }
    }
  }
  for (int32_t y = 0; y < H; ++y) {
    int32_t* c = vmsk::Row32(*s.copy, y);
    const int32_t* l = vmsk::Row32(*s.labels, y);
    uint8_t* out = vmsk::Row(*mask, y);
    for (int32_t x = 0; x < W; ++x) {
      // Labels count from 1 and flags from 0, hence the shift; the range test keeps unlabelled
      // pixels from indexing outside the array.
      if (c[x] == 255 && l[x] >= 1 && l[x] <= n && s.flags[l[x] - 1] == 1) c[x] = 0;
      out[x] = static_cast<uint8_t>(c[x] & 0xFF);
    }
  }
  // Runs last because the line erasers skip runs touching the far edge of a line, so thin remains
  // there are still present.
  TrimBorderSlivers(mask);
  return VMSK_OK;
}

}  // extern "C"
