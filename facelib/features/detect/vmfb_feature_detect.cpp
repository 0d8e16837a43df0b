// Feature detection of one face: argument checks, the first stage, and for the
// modes with the lower outline the refinement on an upright working image.
#include <string.h>

#include "rt31_image_check.h"
#include "vmfb_locate.h"

namespace {

// count entries of points index VmfbFeaturePoints::pt in output order; refine marks the sets that
// hold any of points 12 to 14, which need the second stage.
struct ModeSet {
  int32_t count;
  int8_t points[16];
  bool refine;
};

// Indexed directly by the request's mode. Entry 0 is only a filler, since ValidRequest lets
// through modes 1 to 8.
const ModeSet kModes[9] = {
    {0, {}, false},
    {4, {0, 7, 8, 10}, false},
    {5, {0, 7, 8, 10, 15}, false},
    {7, {0, 7, 8, 10, 12, 13, 14}, true},
    {8, {0, 7, 8, 10, 12, 13, 14, 15}, true},
    {12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}, false},
    {13, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 15}, false},
    {15, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, true},
    {16, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, true},
};

// Points exchanged when the working image is the window mirrored top to bottom.
const int8_t kMirrorPairs[6][2] = {{0, 7}, {1, 6}, {2, 5}, {3, 4}, {8, 10}, {12, 13}};

// Bits a pixel takes in plane 0; 0 stands for an unknown layout, which ValidRequest refuses.
int32_t BitsOf(uint32_t f) {
  switch (f) {
    case 0x101: case 0x105: case 0x501: case 0x502: case 0x503: case 0x504: return 16;
    case 0x201: case 0x204: return 24;
    case 0x601: case 0x602: case 0x603: case 0x701: case 0x801: case 0x802: case 0x803:
    case 0xC01: return 8;
    default: return 0;
  }
}

bool SemiPlanar(uint32_t f) { return f == 0x801 || f == 0x802 || f == 0x803; }

// The pairs are disjoint, so a second call undoes the first; points 9, 11, 14 and 15 stay where
// they are.
void ExchangeMirrorPairs(VmfbFeaturePoints* p) {
  for (const auto& pr : kMirrorPairs) {
    const VmfbPoint t = p->pt[pr[0]];
    p->pt[pr[0]] = p->pt[pr[1]];
    p->pt[pr[1]] = t;
  }
}

bool ValidRequest(const VSVL_OFFSCREEN* img, const VmfbFeatureRequest* q) {
  if (!img || !q || !q->points) return false;
  const int32_t W = img->i32Width, H = img->i32Height;
  if (W < 1 || H < 1 || !img->ppu8Plane[0] || q->mode < 1 || q->mode > 8) return false;
  if (q->left < 0 || q->left >= W || q->right < 0 || q->right >= W) return false;
  if (q->top < 0 || q->top >= H || q->bottom < 0 || q->bottom >= H) return false;
  // right and bottom are inclusive, so the smallest accepted face covers 21 x 21 pixels.
  if (q->right - q->left < 20 || q->bottom - q->top < 20) return false;
  if (q->orientation < 1 || q->orientation > 4) return false;
  const uint32_t f = img->u32PixelFormat;
  if (BitsOf(f) == 0) return false;
  // The descriptor carries no buffer size: every plane of the layout must be there
  // with a pitch of at least its row's bytes (whole four-byte groups of a packed 4:2:2
  // row, whole chroma pairs of a semi-planar one), or the window's last odd column
  // would read past the caller's rows.
  const rt31::FrameFault fault = rt31::CheckPublicFrame(f, W, H, img->ppu8Plane, img->pi32Pitch);
  // kFormat here means a known layout that the frame check does not size, so the side bound and
  // the pitch of plane 0 are tested by hand: 200 pixels of 24 bits need 600 bytes.
  if (fault == rt31::FrameFault::kFormat) {
    if (W > rt31::kMaxFrameSide || H > rt31::kMaxFrameSide) return false;
    if (img->pi32Pitch[0] < (int64_t(W) * BitsOf(f) + 7) / 8) return false;
  } else if (fault != rt31::FrameFault::kNone) {
    return false;
  }
  if (f == 0xC01 && (W % 16) != 0 && (H % 16) != 0) return false;
  if (q->mode == 8 && f != 0x201 && f != 0x501 && f != 0x502 && f != 0x503 && f != 0x504 &&
      f != 0x701 && !SemiPlanar(f))
    return false;
  if (kModes[q->mode].refine) {
    // The refinement needs a working layout; the unrotated ones only fit upright faces.
    const int32_t wbits = vmfb_WorkingBits(f);
    if (wbits == 0) return false;
    if ((f == 0x101 || f == 0x201 || f == 0x701) && q->orientation != 1) return false;
    if (SemiPlanar(f) && !img->ppu8Plane[1]) return false;
  }
  return true;
}

// Cascades installed by the tests in place of the built-in ones.
const uint8_t* g_nose_for_testing = nullptr;
const uint8_t* g_mouth_for_testing = nullptr;

}  // namespace

extern "C" {

// The pointers are kept, not copied, so the models must outlive the detections that use them. Null
// brings back the built-in cascade.
void vmfbSetNoseMouthModelsForTesting(const uint8_t* nose, const uint8_t* mouth) {
  g_nose_for_testing = nose;
  g_mouth_for_testing = mouth;
}

int32_t VMFB_FeatureDetect(MMemMgr h, const VSVL_OFFSCREEN* img, const VmfbFeatureRequest* q,
                           VmfbProgress progress, void* data) {
  VmfbFeaturePoints pts;
  // The mapping loops below go through the whole array, including points the first stage does not
  // set.
  memset(&pts, 0, sizeof(pts));
  const VmfbFeatureModels models = {nullptr, nullptr, g_nose_for_testing ? g_nose_for_testing : vfNoseModel,
                                    g_mouth_for_testing ? g_mouth_for_testing : vfMouthModel};
  if (!ValidRequest(img, q)) return VMFB_INVALID_ARG;
  const uint32_t f = img->u32PixelFormat;
  const int32_t W = img->i32Width, H = img->i32Height, o = q->orientation;
  const ModeSet& mode = kModes[q->mode];
  const int32_t rect[4] = {q->left, q->top, q->right, q->bottom};
  // The last argument is where this stage's progress ends: 85 leaves the rest up to 100 to the
  // refinement.
  int32_t result = vmfb_FeatureFirstStage(h, &models, img->ppu8Plane[0], W, H, BitsOf(f),
                                          img->pi32Pitch[0], int32_t(f), rect, o, &pts, progress,
                                          data, mode.refine ? 85 : 100);
  // Nothing has been written to the caller's points yet, so a failure here leaves them as they
  // were.
  if (result != 0) return result;

  if (mode.refine) {
    int32_t L = q->left, T = q->top, R = q->right, B = q->bottom;
    // The window grows by 100 pixels on the side where the chin lies (below, right, left or above
    // for orientations 1 to 4) and by 50 on both sides across the face.
    switch (o) {
      case 1: L -= 50; R += 50; B += 100; break;
      case 2: T -= 50; B += 50; R += 100; break;
      case 3: L -= 100; T -= 50; B += 50; break;
      default: L -= 50; R += 50; T -= 100; break;
    }
    // An even left column starts the window on a whole chroma pair. Both edges move, so the width
    // is kept: 51 to 251 becomes 50 to 250.
    if (L & 1) {
      --L;
      --R;
    }
    if (L < 0) L = 0;
    if (R > W - 1) R = W - 1;
    if (T < 0) T = 0;
    if (B > H - 1) B = H - 1;
    int32_t dw, dh, step;
    vmfb_WorkingSize(R + 1 - L, B + 1 - T, o, &dw, &dh, &step);
    // step is the divisor of the point mapping below, so zero must not get past here.
    if (step == 0 || dw < 2 || dh < 2) return VMFB_INVALID_ARG;
    int32_t row;
    // Rows are rounded up to four bytes. The 24-bit form does the same: dw = 5 gives 18, cut to
    // 16, for 15 bytes of pixels.
    switch (vmfb_WorkingBits(f)) {
      case 8: row = (dw + 3) & ~3; break;
      case 16: row = (2 * dw + 3) & ~3; break;
      default: row = (3 * (dw + 1)) & ~3; break;
    }
    uint8_t* work = static_cast<uint8_t*>(vfAlloc(uint32_t(int64_t(row) * dh), h));
    if (!work) return VMFB_NO_MEMORY;
    const int32_t window[4] = {L, T, R, B};
    vmfb_ResampleWindow(img, window, step, dw, dh, o, work, row);

    // Image to working coordinates, with step as 16.16 image pixels per working pixel: at a step
    // of 1.5 (98304), an offset of 100 becomes 66. The 64-bit product keeps offsets of 32768 and
    // more from overflowing.
    for (VmfbPoint& p : pts.pt) {
      const int32_t x = int32_t((int64_t(p.x - L) << 16) / step);
      const int32_t y = int32_t((int64_t(p.y - T) << 16) / step);
      switch (o) {
        case 2: p = {dw - 1 - y, x}; break;
        case 3: p = {y, dh - 1 - x}; break;
        case 4: p = {x, dh - 1 - y}; break;
        default: p = {x, y}; break;
      }
      p.x = p.x < 0 ? 0 : p.x >= dw ? dw - 1 : p.x;
      p.y = p.y < 0 ? 0 : p.y >= dh ? dh - 1 : p.y;
    }
    // For orientation 4 the working image is flipped, not turned, so the face stands upright but
    // mirrored and its left and right points must trade places.
    if (o == 4) ExchangeMirrorPairs(&pts);

    const int32_t wrect[4] = {0, 0, dw - 1, dh - 1};
    const int32_t bits = SemiPlanar(f) ? 16 : vmfb_WorkingBits(f);
    // The result is held back rather than returned at once: work must still be freed, and a
    // cancelled refinement still delivers its points, mapped back to the image.
    result = LocateChinAndCheeks(h, work, dw, dh, bits, f, wrect, &pts, progress, data, 85);

    // The inverse of the mapping above. Both directions round down, so an offset of 100 at step
    // 1.5 comes back as 99.
    for (VmfbPoint& p : pts.pt) {
      int32_t x = p.x, y = p.y;
      switch (o) {
        case 3: x = dh - 1 - p.y; y = p.x; break;
        case 4: y = dh - 1 - p.y; break;
        case 2: x = p.y; y = dw - 1 - p.x; break;
        default: break;
      }
      p.x = int32_t((int64_t(step) * x) >> 16);
      p.y = int32_t((int64_t(step) * y) >> 16);
    }
    if (o == 4) ExchangeMirrorPairs(&pts);
    for (VmfbPoint& p : pts.pt) {
      p.x += L;
      p.y += T;
      p.x = p.x < 0 ? 0 : p.x >= W ? W - 1 : p.x;
      p.y = p.y < 0 ? 0 : p.y >= H ? H - 1 : p.y;
    }
    vfFree(&work, h);
  }

  // Writes 2 x count values and leaves the rest of the buffer alone; in mode 3, point 12 lands in
  // values 8 and 9.
  for (int32_t i = 0; i < mode.count; ++i) {
    q->points[2 * i] = pts.pt[mode.points[i]].x;
    q->points[2 * i + 1] = pts.pt[mode.points[i]].y;
  }
  return result;
}

}  // extern "C"
