// Morphology of 8-bit masks. Every operation computes from the unchanged input
// into a working image of the same geometry and copies it back.
#include "vmsk_morph.h"

#include "vmsk_image.h"
#include "vmsk_layout.h"

namespace {

using vmsk::Row;

// Raises or lowers the grey levels of a mask from those of their neighbours. Most entry points
// check their arguments and hand a per-pixel function to Step, which evaluates it against the
// untouched image, so no result feeds another within a pass; a following pass starts from the
// copied-back result. Step leaves pixels nearer to an edge than its reach as they were.
// CloseOperation3 works between two padded images of its own instead and computes every pixel.
bool Usable(const MyImg* img) { return vmsk::IsByteImage(img); }

void CopyPixels(const MyImg& from, MyImg& to) {
  for (int32_t y = 0; y < from.height; ++y) MMemCpy(Row(to, y), Row(from, y), static_cast<uint32_t>(from.width));
}

// Maximum (or minimum) over the cross of radius r, vertical arm first, stopping
// at 255 (or 0).
uint8_t CrossExtreme(const MyImg& s, int32_t x, int32_t y, int32_t r, bool max) {
  const uint8_t stop = max ? 255 : 0;
  uint8_t v = Row(s, y)[x];
  // Reads are not clamped, so x and y must lie at least r pixels from every edge. Step provides
  // that as long as its reach is not below r.
  for (int32_t k = -r; k <= r && v != stop; ++k) {
    const uint8_t p = Row(s, y + k)[x];
    v = max ? (p > v ? p : v) : (p < v ? p : v);
  }
  for (int32_t k = -r; k <= r && v != stop; ++k) {
    const uint8_t p = Row(s, y)[x + k];
    v = max ? (p > v ? p : v) : (p < v ? p : v);
  }
  return v;
}

// Runs one step from img into a working copy over the processed pixels
// (x, y in reach .. size - reach - 1) and copies the result back.
template <typename F>
int32_t Step(MMemMgr mem, MyImg* img, int32_t reach, F f) {
  // The working image starts as a full copy, so the border skipped by the loops is carried over
  // unchanged. With fewer than 2 * reach + 1 rows or columns the loops are empty and the image
  // stays as it was.
  MyImg* work = vfvideomskd_CopyImg(mem, img);
  if (!work) return VMSK_ERR_NO_MEMORY;
  for (int32_t y = reach; y < img->height - reach; ++y) {
    uint8_t* d = Row(*work, y);
    for (int32_t x = reach; x < img->width - reach; ++x) d[x] = f(*img, x, y);
  }
  CopyPixels(*work, *img);
  vfvideomskd_ReleaseImg(mem, &work);
  return VMSK_OK;
}

// The reach is separate from r so that a smaller cross can run over the same pixels as an earlier,
// larger one. It must be at least r.
int32_t Cross(MMemMgr mem, MyImg* img, int32_t r, int32_t reach, bool max) {
  return Step(mem, img, reach, [&](const MyImg& s, int32_t x, int32_t y) { return CrossExtreme(s, x, y, r, max); });
}

uint8_t SquareExtreme(const MyImg& s, int32_t x, int32_t y, int32_t r, bool max) {
  const uint8_t stop = max ? 255 : 0;
  uint8_t v = Row(s, y)[x];
  // The window is cut at the image edges, so this works for every pixel: with r = 3 and x = 1 the
  // columns run from 0 to 4.
  const int32_t y0 = y - r < 0 ? 0 : y - r, y1 = y + r >= s.height ? s.height - 1 : y + r;
  const int32_t x0 = x - r < 0 ? 0 : x - r, x1 = x + r >= s.width ? s.width - 1 : x + r;
  for (int32_t v0 = y0; v0 <= y1 && v != stop; ++v0) {
    const uint8_t* row = Row(s, v0);
    for (int32_t u = x0; u <= x1 && v != stop; ++u) v = max ? (row[u] > v ? row[u] : v) : (row[u] < v ? row[u] : v);
  }
  return v;
}

}  // namespace

extern "C" {

int32_t vfvideomskd_Dilate_cross(MMemMgr mem, MyImg* img, int32_t r) {
  if (!img || !img->data) return VMSK_ERR_NULL;
  if (!Usable(img) || r < 0) return VMSK_ERR_BAD_VALUE;
  return Cross(mem, img, r, r, true);
}

int32_t vfvideomskd_Erosion_cross(MMemMgr mem, MyImg* img, int32_t r) {
  if (!img || !img->data) return VMSK_ERR_NULL;
  if (!Usable(img) || r < 0) return VMSK_ERR_BAD_VALUE;
  return Cross(mem, img, r, r, false);
}

int32_t vfvideomskd_Dilate(MMemMgr mem, MyImg* img, int32_t r, int32_t n, int32_t t) {
  if (!img || !img->data) return VMSK_ERR_NULL;
  if (!Usable(img) || r < 0) return VMSK_ERR_BAD_VALUE;
  // With n of zero or less the image is left alone and the call succeeds.
  for (int32_t pass = 0; pass < n; ++pass) {
    const int32_t rc = Step(mem, img, r, [&](const MyImg& s, int32_t x, int32_t y) -> uint8_t {
      const uint8_t v = Row(s, y)[x];
      if (v >= t) return v;
      // The spread level is 204/256 of the maximum, so it fades with each pass: 255 gives 52020 >>
      // 8 = 203. The pixel itself is part of the square.
      return static_cast<uint8_t>((204 * SquareExtreme(s, x, y, r, true)) >> 8);
    });
    // Passes finished before a failure stay in the image.
    if (rc != VMSK_OK) return rc;
  }
  return VMSK_OK;
}

int32_t vfvideomskd_CloseOperation(MMemMgr mem, MyImg* img, int32_t r, int32_t t) {
  if (!img || !Usable(img) || r < 0) return VMSK_ERR_BAD_VALUE;
  for (int grow = 1; grow >= 0; --grow) {
    // Grow: dark pixels take the mean of the bright pixels of their disc;
    // shrink: bright pixels take the mean of the dark ones.
    const int32_t rc = Step(mem, img, r, [&](const MyImg& s, int32_t x, int32_t y) -> uint8_t {
      const uint8_t v = Row(s, y)[x];
      if (grow ? v >= t : v < t) return v;
      int64_t sum = 0, count = 0;
      for (int32_t dy = -r; dy <= r; ++dy) {
        const uint8_t* row = Row(s, y + dy);
        for (int32_t dx = -r; dx <= r; ++dx) {
          // Cuts the square down to a disc: with r = 2 the offset (2, 0) counts and (2, 1) does
          // not, as 5 > 4, which leaves 13 pixels.
          if (dx * dx + dy * dy > r * r) continue;
          const uint8_t p = row[x + dx];
          if (grow ? p >= t : p < t) sum += p, ++count;
        }
      }
      // Without a qualifying pixel in the disc the level stays, which also avoids a division by
      // zero.
      return count > 0 ? static_cast<uint8_t>(sum / count) : v;
    });
    if (rc != VMSK_OK) return rc;
  }
  return VMSK_OK;
}

int32_t vfvideomskd_CloseOperation2(MMemMgr mem, MyImg* img, int32_t r) {
  if (!img || !Usable(img) || r < 0) return VMSK_ERR_BAD_VALUE;
  // Both steps use reach r, so they cover the same pixels, but the erosion radius is halved: r = 5
  // erodes with 2 and takes back only part of the growth. If the second step fails, the image
  // stays dilated.
  const int32_t rc = Cross(mem, img, r, r, true);
  if (rc != VMSK_OK) return rc;
  return Cross(mem, img, r / 2, r, false);
}

int32_t vfvideomskd_CloseOperation3(MMemMgr mem, MyImg* img, int32_t r) {
  if (!img || !img->data) return VMSK_ERR_NULL;
  if (!Usable(img) || r < 0 || r > 0x3FFF) return VMSK_ERR_BAD_VALUE;
  const int32_t w = img->width, h = img->height;
  // The margin of r pixels on each side gives the dilation room to spread past the mask's edges
  // before the erosion.
  MyImg* a = vfvideomskd_CreateImg(mem, w + 2 * r, h + 2 * r, 8, 1);
  MyImg* b = vfvideomskd_CreateImg(mem, w + 2 * r, h + 2 * r, 8, 1);
  if (!a || !b) {
    vfvideomskd_ReleaseImg(mem, &a);
    vfvideomskd_ReleaseImg(mem, &b);
    return VMSK_ERR_NO_MEMORY;
  }
  for (int32_t y = 0; y < h; ++y) MMemCpy(Row(*a, y + r) + r, Row(*img, y), static_cast<uint32_t>(w));
  // Pass 0 dilates a into b, pass 1 erodes b into a, so the result is read from a.
  for (int pass = 0; pass < 2; ++pass) {
    const MyImg& from = pass == 0 ? *a : *b;
    MyImg& to = pass == 0 ? *b : *a;
    for (int32_t y = 0; y < from.height; ++y) {
      uint8_t* d = Row(to, y);
      for (int32_t x = 0; x < from.width; ++x) d[x] = SquareExtreme(from, x, y, r, pass == 0);
    }
  }
  for (int32_t y = 0; y < h; ++y) MMemCpy(Row(*img, y), Row(*a, y + r) + r, static_cast<uint32_t>(w));
  vfvideomskd_ReleaseImg(mem, &a);
  vfvideomskd_ReleaseImg(mem, &b);
  return VMSK_OK;
}

}  // extern "C"
