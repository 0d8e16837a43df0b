// Head and face region filters.
#include "vmsk_regionfilter.h"

#include "vmsk_image.h"
#include "vmsk_label.h"
#include "vmsk_layout.h"
#include "vmsk_maskarith.h"
#include "vmsk_otsu.h"

namespace {

using vmsk::Row;

// Run filter, 32-bit copy and labelling of a mask; the scratch is released by
// the destructor.
struct Labelled {
  // Must stay the first member, because the filters initialise the struct as Labelled{mem}.
  MMemMgr mem;
  MyImg* copy = nullptr;
  MyImg* labels = nullptr;
  LabelRegion* regions = nullptr;
  uint8_t* dropped = nullptr;
  int32_t count = 0;
  ~Labelled() {
    vfvideomskd_ReleaseImg(mem, &copy);
    vfvideomskd_ReleaseImg(mem, &labels);
    MMemFree(mem, regions);
    MMemFree(mem, dropped);
  }
  // To be called once per object, before ClearDropped. It edits the caller's mask first, so the
  // labels describe the mask after the run filter, and the mask stays edited even when a later
  // step fails.
  int32_t Run(MyImg* mask, const Rect* face) {
    vfvideomskd_Line_Erase_X(mask, face, 7);
    copy = vfvideomskd_CreateImg(mem, mask->width, mask->height, 32, 1);
    labels = vfvideomskd_CreateImg(mem, mask->width, mask->height, 32, 1);
    if (!copy || !labels) return VMSK_ERR_NO_MEMORY;
    vfvideomskd_U1to_I32(mask, copy);
    count = vfvideomskd_Connectivity_labeling2(mem, copy, 0, labels, &regions);
    if (count < 0) return count;
    if (count == 0) return -1;
    // Indexed by label, 1 to count, hence the extra entry; the regions array is indexed from 0.
    dropped = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(count + 1)));
    if (!dropped) return VMSK_ERR_NO_MEMORY;
    MMemSet(dropped, 0, static_cast<uint32_t>(count + 1));
    return VMSK_OK;
  }
  // Pixels of dropped regions become 0 in out; the last row and column carry
  // no region numbers and are left alone.
  void ClearDropped(MyImg* out) const {
    for (int32_t y = 1; y < out->height - 1; ++y) {
      const int32_t* l = vmsk::Row32(*labels, y);
      uint8_t* o = Row(*out, y);
      for (int32_t x = 1; x < out->width - 1; ++x) {
        // The range test comes first so that only valid labels index the dropped flags.
        if (l[x] >= 1 && l[x] <= count && dropped[l[x]]) o[x] = 0;
      }
    }
  }
};

void CopyMask(const MyImg* from, MyImg* to) {
  for (int32_t y = 0; y < from->height; ++y) MMemCpy(Row(*to, y), Row(*from, y), static_cast<uint32_t>(from->width));
}

// Equal sizes are what allow CopyMask and ClearDropped to use one image's dimensions for both.
bool Usable(const MyImg* mask, const Rect* face, const MyImg* out) {
  return face && vmsk::IsByteImage(mask) && vmsk::IsByteImage(out) && vmsk::SameSize(*mask, *out);
}

}  // namespace

extern "C" {

int32_t vfvideomskd_Head_Region_Filter(MMemMgr mem, MyImg* mask, const Rect* face, MyImg* out, int32_t* left,
                                       int32_t* right) {
  if (!mask || !out || !left || !right || !Usable(mask, face, out)) return VMSK_ERR_NULL;
  const int32_t W = mask->width, H = mask->height;
  // The copy is taken before the run filter changes the mask, so out keeps the short runs; only
  // dropped regions are cleared from it. On a later error out already holds this copy, while left
  // and right are not set.
  CopyMask(mask, out);
  Labelled lab{mem};
  const int32_t rc = lab.Run(mask, face);
  if (rc != VMSK_OK) return rc;
  const int32_t fw = face->right - face->left, fh = face->bottom - face->top;
  const int64_t A = static_cast<int64_t>(W) * H / 60;
  const int32_t yL = face->top + fh / 8, m = fw / 10;
  int32_t best = -1;
  for (int32_t k = 0; k < lab.count; ++k) {
    const LabelRegion& r = lab.regions[k];
    // A region goes when it is small and lies high, or when it misses the middle of the face
    // sideways. For a 640 x 480 mask small means below 5120 pixels; for a face from 100 to 300, m
    // is 20 and a region must reach into columns 120 to 280.
    const bool drop = (r.area < A && r.centreY < yL) || r.left > face->right - m || r.right < face->left + m;
    lab.dropped[r.label] = drop;
    // Tracks the largest kept region, the first one on equal areas. If none is kept, left and
    // right become 0 and W.
    if (!drop && (best < 0 || r.area > lab.regions[best].area)) best = k;
  }
  *left = best >= 0 ? lab.regions[best].left : 0;
  *right = best >= 0 ? lab.regions[best].right : W;
  lab.ClearDropped(out);
  return VMSK_OK;
}

int32_t vfvideomskd_Face_Region_Filter(MMemMgr mem, MyImg* mask, const MyImg* grey, const Rect* face,
                                       MyImg* out, int32_t x0, int32_t x1) {
  if (!mask || !grey || !out || !Usable(mask, face, out) || !vmsk::IsByteImage(grey) ||
      !vmsk::SameSize(*grey, *mask)) {
    return VMSK_ERR_NULL;
  }
  const int32_t W = mask->width, H = mask->height;
  Labelled lab{mem};
  const int32_t rc = lab.Run(mask, face);
  if (rc != VMSK_OK) return rc;
  const int32_t l = face->left, r = face->right, fw = r - l, fh = face->bottom - face->top;
  const int64_t Amax = static_cast<int64_t>(W) * H / 3;
  // For a face from 100 to 300, xc is 200 and d is 80, so a centre must lie in columns 121 to 279;
  // innerL and innerR are 160 and 240.
  const int32_t xc = (l + r) / 2, d = (2 * fw) / 5, yT = face->top + fh / 5;
  const int32_t innerL = l + (3 * fw) / 10, innerR = r - (3 * fw) / 10;
  const int32_t cx0 = x0 < 0 ? 0 : x0, cx1 = x1 > W - 1 ? W - 1 : x1;
  for (int32_t k = 0; k < lab.count; ++k) {
    const LabelRegion& g = lab.regions[k];
    const int32_t off = g.centreX - xc;
    if (!((off < 0 ? -off : off) < d && g.area < Amax && g.top > yT)) {
      lab.dropped[g.label] = 1;
      continue;
    }
    int32_t sideBySide = 0;
    // A region that touches or crosses the limits x0 and x1 survives only with more than 95% of
    // its area between them: of 1000 pixels, 950 are too few and 951 enough.
    if (g.left <= x0 || g.right >= x1) {
      int64_t inside = 0;
      for (int32_t y = g.top; y <= g.bottom && y < H - 1; ++y) {
        const int32_t* lr = vmsk::Row32(*lab.labels, y);
        for (int32_t x = cx0; x <= cx1 && x < W - 1; ++x) inside += lr[x] == g.label;
      }
      if (!(g.area > 0 && static_cast<double>(inside) / g.area > 0.95)) {
        lab.dropped[g.label] = 1;
        continue;
      }
      // Makes the threshold step skip its slope test for this region.
      sideBySide = 1;
    }
    // Regions wholly inside the central band are kept without thresholding.
    if (g.left >= innerL && g.right <= innerR) continue;
    const Rect box{g.left, g.top, g.right, g.bottom};
    int32_t score = 0;
    // The mask is both region and output, so each accepted split changes what later regions see.
    // The box is not limited to this label: marked pixels of other regions inside it are
    // thresholded too. Results other than the memory error are passed over.
    if (vfvideomskd_Otsu_Local_Rect(mem, grey, mask, &box, sideBySide, mask, &score) == VMSK_ERR_NO_MEMORY) {
      return VMSK_ERR_NO_MEMORY;
    }
  }
  // Copied only now, so out receives the thresholded mask. The labels predate the thresholding but
  // still give each pixel's region.
  CopyMask(mask, out);
  lab.ClearDropped(out);
  return VMSK_OK;
}

}  // extern "C"
