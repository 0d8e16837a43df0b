// Two-pass connectivity labelling with a union-find table of provisional labels
// and the selection of the largest (or nearest) region.
#include "vmsk_label.h"

#include "vmsk_image.h"
#include "vmsk_layout.h"

namespace {

// Fields of a label record (eight i32).
enum { kParent, kLeft, kTop, kRight, kBottom, kArea, kCx, kCy, kFields };

// Record n starts at n * kFields. Provisional labels start at 1, so record 0 is never used.
inline int32_t* Rec(int32_t* table, int32_t n) { return table + static_cast<intptr_t>(n) * kFields; }

// Widens the box of to so that it also covers the box of from. Area and centre are not merged
// here; Label counts them later from the final labels.
void Fold(int32_t* table, int32_t from, int32_t to) {
  int32_t* f = Rec(table, from);
  int32_t* t = Rec(table, to);
  if (f[kLeft] < t[kLeft]) t[kLeft] = f[kLeft];
  if (f[kTop] < t[kTop]) t[kTop] = f[kTop];
  if (f[kRight] > t[kRight]) t[kRight] = f[kRight];
  if (f[kBottom] > t[kBottom]) t[kBottom] = f[kBottom];
}

// Follows parents to the representative label. A parent is never larger than its child and a root
// is its own parent, so the walk strictly descends and must end. With 7 -> 4 -> 2 and 2 -> 2, the
// root of 7 is 2.
int32_t Root(const int32_t* table, int32_t a) {
  while (table[static_cast<intptr_t>(a) * kFields + kParent] < a) a = table[static_cast<intptr_t>(a) * kFields + kParent];
  return a;
}

// Makes every record on the chain point straight at r, which shortens later walks, and folds the
// old root's box into r. r must not be larger than that root, or parents would no longer descend
// and Root would stop too early.
void PointChainAt(int32_t* table, int32_t from, int32_t r) {
  int32_t k = from;
  while (Rec(table, k)[kParent] < k) {
    // The parent has to be read before it is overwritten, or the rest of the chain would be lost.
    const int32_t next = Rec(table, k)[kParent];
    Rec(table, k)[kParent] = r;
    k = next;
  }
  Fold(table, k, r);
  Rec(table, k)[kParent] = r;
}

// Gives both variants the same row access: the older one goes through the image's row table, the
// newer one through Row32.
struct Rows32 {
  const MyImg* img;
  bool useTable;
  int32_t* operator()(int32_t y) const {
    return useTable ? reinterpret_cast<int32_t*>(img->rows[y]) : vmsk::Row32(*img, y);
  }
};

// Owns the work buffers of Label and frees them on every return path. The region array is kept out
// of it because it is handed to the caller on success.
struct Scratch {
  MMemMgr mem;
  int32_t* table = nullptr;
  int32_t* savedRow = nullptr;
  int32_t* savedCol = nullptr;
  int32_t* roots = nullptr;
  int64_t* sums = nullptr;
  float* fsums = nullptr;
  ~Scratch() {
    MMemFree(mem, fsums);
    MMemFree(mem, table);
    MMemFree(mem, savedRow);
    MMemFree(mem, savedCol);
    MMemFree(mem, roots);
    MMemFree(mem, sums);
  }
};

template <typename T>
T* Alloc(MMemMgr mem, int64_t count) {
  // At least one element is requested, so a count of 0 does not become a zero-byte allocation.
  // Sizes above 0x7FFFFFFF bytes return null, which callers report as lack of memory.
  if (count < 1) count = 1;
  if (count * static_cast<int64_t>(sizeof(T)) > 0x7FFFFFFF) return nullptr;
  return static_cast<T*>(MMemAlloc(mem, static_cast<uint32_t>(count * sizeof(T))));
}

// Gives 8-connected foreground pixels provisional labels, renumbers them 1..count, then measures
// each region. Returns the region count or an error code, and *regions is non-null only for a
// positive count, when the caller owns it. src is modified during the run; only the newer variant
// puts its first row and column back.
int32_t Label(MMemMgr mem, MyImg* src, int32_t bg, MyImg* labels, LabelRegion** regions,
              bool older) {
  if (!src || !labels || !regions) return VMSK_ERR_NULL;
  *regions = nullptr;
  if (!vmsk::IsInt32Image(src) || !vmsk::IsInt32Image(labels) || !vmsk::SameSize(*src, *labels)) {
    return VMSK_ERR_BAD_VALUE;
  }
  if (older && (!src->rows || !labels->rows)) return VMSK_ERR_NULL;
  const int32_t w = src->width, h = src->height;
  const Rows32 S{src, older}, L{labels, older};
  for (int32_t y = 0; y < h; ++y) {
    int32_t* l = L(y);
    for (int32_t x = 0; x < w; ++x) l[x] = bg;
  }
  if (w < 1 || h < 2) return 0;
  const int64_t N = static_cast<int64_t>(w) * h;
  // Capacity of the label table in records: 1024 for small images, otherwise one per 32 pixels, so
  // 640 x 480 gives 9600.
  const int64_t C = N < (older ? 32768 : 32800) ? 1024 : N >> 5;
  Scratch s{mem};
  s.table = Alloc<int32_t>(mem, C * kFields);
  if (!older) {
    s.savedRow = Alloc<int32_t>(mem, w);
    s.savedCol = Alloc<int32_t>(mem, h);
  }
  if (!s.table || (!older && (!s.savedRow || !s.savedCol))) return VMSK_ERR_NO_MEMORY;
  // Both borders are saved before either is cleared: the corner belongs to both.
  if (!older) {
    for (int32_t x = 0; x < w; ++x) s.savedRow[x] = S(0)[x];
    for (int32_t y = 0; y < h; ++y) s.savedCol[y] = S(y)[0];
  }
  // With the first row and column set to background, the scan can start at 1 and read the upper
  // and left neighbours without bounds checks. Only the upper right neighbour needs one.
  for (int32_t x = 0; x < w; ++x) S(0)[x] = bg;
  for (int32_t y = 0; y < h; ++y) S(y)[0] = bg;
  auto restore = [&]() {
    if (older) return;
    for (int32_t x = 0; x < w; ++x) S(0)[x] = s.savedRow[x];
    for (int32_t y = 0; y < h; ++y) S(y)[0] = s.savedCol[y];
  };
  int32_t next = 1;
  int32_t* t = s.table;
  for (int32_t y = 1; y < h; ++y) {
    const int32_t* up = S(y - 1);
    const int32_t* row = S(y);
    const int32_t* lup = L(y - 1);
    int32_t* lrow = L(y);
    for (int32_t x = 1; x < w; ++x) {
      if (row[x] == bg) continue;
      const bool fU = up[x] != bg, fUL = up[x - 1] != bg, fL = row[x - 1] != bg;
      const bool fUR = x + 1 < w && up[x + 1] != bg;
      int32_t k;
      // The pixel above is tested first because it touches the upper left, upper right and left
      // neighbours, so any of those that are set are already joined to it and no merge is needed.
      if (fU) {
        k = Rec(t, lup[x])[kParent];
        if (Rec(t, k)[kBottom] < y) Rec(t, k)[kBottom] = y;
      } else if (fUR && (fUL || fL)) {
        k = _MergeLabels(t, lup[x + 1], fUL ? lup[x - 1] : lrow[x - 1]);
        int32_t* r = Rec(t, k);
        if (r[kRight] < x) r[kRight] = x;
        if (!fUL && r[kLeft] > x) r[kLeft] = x;
        if (r[kBottom] < y) r[kBottom] = y;
      } else if (fUR) {
        k = Rec(t, lup[x + 1])[kParent];
        if (Rec(t, k)[kLeft] > x) Rec(t, k)[kLeft] = x;
        if (Rec(t, k)[kBottom] < y) Rec(t, k)[kBottom] = y;
      } else if (fUL) {
        k = Rec(t, lup[x - 1])[kParent];
        if (Rec(t, k)[kRight] < x) Rec(t, k)[kRight] = x;
        if (Rec(t, k)[kBottom] < y) Rec(t, k)[kBottom] = y;
      } else if (fL) {
        k = Rec(t, lrow[x - 1])[kParent];
        if (Rec(t, k)[kRight] < x) Rec(t, k)[kRight] = x;
      } else {
        k = next++;
        int32_t* r = Rec(t, k);
        r[kParent] = k;
        r[kLeft] = r[kRight] = x;
        r[kTop] = r[kBottom] = y;
        // When the table is full the scan stops before the next record could be written past its
        // end. The caller gets 0, the same as for an image without regions, and labels may hold
        // provisional values.
        if (next >= C) {
          restore();
          return 0;
        }
      }
      lrow[x] = k;
    }
  }
  s.roots = Alloc<int32_t>(mem, next);
  if (!s.roots) {
    restore();
    return VMSK_ERR_NO_MEMORY;
  }
  int32_t count = 0;
  // Ascending order matters: a parent is smaller than its child, so its field already holds the
  // final number when the child reads it. Parents 1, 1, 3 for labels 1, 2, 3 become the numbers 1,
  // 1, 2.
  for (int32_t n = 1; n < next; ++n) {
    int32_t* r = Rec(t, n);
    if (r[kParent] == n) {
      r[kParent] = ++count;
      s.roots[count - 1] = n;
    } else {
      r[kParent] = Rec(t, r[kParent])[kParent];
      // The scan takes only one parent step, so box growth may have been recorded on a label that
      // was no longer a root. Folding again brings it into the final region's box.
      Fold(t, n, s.roots[r[kParent] - 1]);
    }
  }
  for (int32_t y = 1; y < h - 1; ++y) {
    int32_t* l = L(y);
    for (int32_t x = 1; x < w - 1; ++x) {
      if (l[x] != bg && l[x] >= 1 && l[x] < next) l[x] = Rec(t, l[x])[kParent];
    }
  }
  if (count == 0) {
    restore();
    return 0;
  }
  s.sums = Alloc<int64_t>(mem, 2 * static_cast<int64_t>(count));
  if (older) s.fsums = Alloc<float>(mem, 2 * static_cast<int64_t>(count));
  LabelRegion* out = Alloc<LabelRegion>(mem, count);
  if (!s.sums || (older && !s.fsums) || !out) {
    MMemFree(mem, out);
    restore();
    return VMSK_ERR_NO_MEMORY;
  }
  // Single-precision centre sums of the older variant.
  float* fsum = s.fsums;
  for (int32_t k = 0; k < count; ++k) {
    const int32_t* r = Rec(t, s.roots[k]);
    out[k] = LabelRegion{k + 1, r[kLeft], r[kTop], r[kRight], r[kBottom], 0, 0, 0};
    s.sums[2 * k] = s.sums[2 * k + 1] = 0;
    if (fsum) fsum[2 * k] = fsum[2 * k + 1] = 0.0f;
  }
  // Areas must be complete before the centres are summed, because the older variant divides each
  // coordinate by the area as it adds it.
  for (int32_t y = 1; y < h - 1; ++y) {
    const int32_t* l = L(y);
    for (int32_t x = 1; x < w - 1; ++x) {
      const int32_t k = l[x];
      if (k == bg || k < 1 || k > count) continue;
      ++out[k - 1].area;
    }
  }
  for (int32_t y = 1; y < h - 1; ++y) {
    const int32_t* l = L(y);
    for (int32_t x = 1; x < w - 1; ++x) {
      const int32_t k = l[x];
      if (k == bg || k < 1 || k > count) continue;
      if (older) {
        fsum[2 * (k - 1)] += static_cast<float>(x) / static_cast<float>(out[k - 1].area);
        fsum[2 * (k - 1) + 1] += static_cast<float>(y) / static_cast<float>(out[k - 1].area);
      } else {
        s.sums[2 * (k - 1)] += x;
        s.sums[2 * (k - 1) + 1] += y;
      }
    }
  }
  for (int32_t k = 0; k < count; ++k) {
    // A region lying entirely in the last row or column has area 0, since only inner pixels are
    // counted. Its centre stays 0 and the division is skipped.
    if (out[k].area <= 0) continue;
    if (older) {
      // The float sum is truncated, so rounding errors can make this centre differ from the
      // integer mean of the newer variant.
      out[k].centreX = static_cast<int32_t>(fsum[2 * k]);
      out[k].centreY = static_cast<int32_t>(fsum[2 * k + 1]);
    } else {
      out[k].centreX = static_cast<int32_t>(s.sums[2 * k] / out[k].area);
      out[k].centreY = static_cast<int32_t>(s.sums[2 * k + 1] / out[k].area);
    }
  }
  restore();
  *regions = out;
  return count;
}

// Keeps one region of img and repaints the rest. Labelling runs on a copy because Label writes to
// its source. Returns the number of pixels kept, 0 if nothing was chosen, or the negative error
// from labelling; without a choice, img and outRect stay untouched.
int32_t KeepOne(MMemMgr mem, MyImg* img, int32_t bg, Rect* outRect, const Rect* refRect,
                bool older) {
  if (!img || !outRect || !refRect) return VMSK_ERR_NULL;
  if (!vmsk::IsInt32Image(img) || (older && !img->rows)) return VMSK_ERR_BAD_VALUE;
  MyImg* work = vfvideomskd_CreateImg(mem, img->width, img->height, 32, 1);
  MyImg* labels = vfvideomskd_CreateImg(mem, img->width, img->height, 32, 1);
  if (!work || !labels) {
    vfvideomskd_ReleaseImg(mem, &work);
    vfvideomskd_ReleaseImg(mem, &labels);
    return VMSK_ERR_NO_MEMORY;
  }
  const Rows32 I{img, older};
  for (int32_t y = 0; y < img->height; ++y) {
    const int32_t* s = I(y);
    int32_t* d = vmsk::Row32(*work, y);
    for (int32_t x = 0; x < img->width; ++x) d[x] = s[x];
  }
  LabelRegion* regions = nullptr;
  const int32_t n = older ? vfvideomskd_Connectivity_labeling(mem, work, bg, labels, &regions)
                          : vfvideomskd_Connectivity_labeling2(mem, work, bg, labels, &regions);
  int32_t kept = 0;
  if (n > 0 && regions) {
    const int32_t cx = (refRect->left + refRect->right) / 2;
    const int32_t cy = (refRect->top + refRect->bottom) / 2;
    int32_t choice = -1;
    // Starting at area 1 avoids a division by zero, and the squared image diagonal serves as the
    // first distance to beat.
    int32_t chosenArea = 1;
    int64_t chosenD2 = static_cast<int64_t>(img->width) * img->width +
                       static_cast<int64_t>(img->height) * img->height;
    for (int32_t k = 0; k < n; ++k) {
      const float ratio = static_cast<float>(regions[k].area) / static_cast<float>(chosenArea);
      const int64_t dx = cx - regions[k].centreX, dy = cy - regions[k].centreY;
      const int64_t d2 = dx * dx + dy * dy;
      // A region replaces the current choice if it is at least 1.8 times as large, wherever it
      // lies, or if it is nearer to the centre of refRect and larger than 0.8 times the area.
      // Against a choice of 100 pixels, 200 wins outright, 90 wins only when nearer, and 70 loses.
      // The outcome can therefore depend on the order of the regions.
      if (ratio >= 1.8f || (d2 < chosenD2 && ratio > 0.8f)) {
        choice = k;
        chosenArea = regions[k].area;
        chosenD2 = d2;
      }
    }
    if (choice >= 0) {
      const LabelRegion& r = regions[choice];
      *outRect = Rect{r.left, r.top, r.right, r.bottom};
      for (int32_t y = 0; y < img->height; ++y) {
        int32_t* d = I(y);
        const int32_t* l = vmsk::Row32(*labels, y);
        for (int32_t x = 0; x < img->width; ++x) {
          const bool in = l[x] == r.label;
          // The older variant marks everything outside the kept region with 64, the newer one with
          // 0.
          d[x] = in ? 255 : (older ? 64 : 0);
          kept += in;
        }
      }
    }
  }
  MMemFree(mem, regions);
  vfvideomskd_ReleaseImg(mem, &work);
  vfvideomskd_ReleaseImg(mem, &labels);
  return n < 0 ? n : kept;
}

}  // namespace

extern "C" {

// Joins the sets of a and b under the smaller root, which keeps parents below their children, and
// returns that root. Both roots are found before any chain is rewritten. With a == b it only
// shortens the chain.
int32_t _MergeLabels(int32_t* table, int32_t a, int32_t b) {
  const int32_t A = Root(table, a);
  int32_t r = A;
  if (a != b) {
    const int32_t B = Root(table, b);
    r = A < B ? A : B;
    PointChainAt(table, b, r);
  }
  PointChainAt(table, a, r);
  return r;
}

int32_t vfvideomskd_Connectivity_labeling2(MMemMgr mem, MyImg* src, int32_t background,
                                           MyImg* labels, LabelRegion** regions) {
  return Label(mem, src, background, labels, regions, false);
}

// Requires row tables on both images and leaves the first row and column of src set to background,
// so pass a copy if src is needed afterwards.
int32_t vfvideomskd_Connectivity_labeling(MMemMgr mem, MyImg* src, int32_t background,
                                          MyImg* labels, LabelRegion** regions) {
  return Label(mem, src, background, labels, regions, true);
}

// The numbering is crossed: this function uses Connectivity_labeling2, while Maxregion_labeling2
// uses Connectivity_labeling and therefore needs img to have a row table.
int32_t vfvideomskd_Maxregion_labeling(MMemMgr mem, MyImg* img, int32_t background, Rect* outRect,
                                       const Rect* refRect) {
  return KeepOne(mem, img, background, outRect, refRect, false);
}

int32_t vfvideomskd_Maxregion_labeling2(MMemMgr mem, MyImg* img, int32_t background,
                                        Rect* outRect, const Rect* refRect) {
  return KeepOne(mem, img, background, outRect, refRect, true);
}

}  // extern "C"
