// Eyeliner. A gray model is inverted inside its valid part (the stroke becomes high
// values) before the affine mapping onto the lid; a colour model is painted channel
// by channel.
#include "vfm_eyeline.h"

#include <algorithm>
#include <cstring>

#include "vfm_deform.h"
#include "vfm_image.h"
#include "vfm_mask.h"
#include "vfm_math.h"
#include "vfm_paint.h"
#include "vfm_settings.h"

namespace {

MakeupEngine* eng(void* h) { return static_cast<MakeupEngine*>(h); }

// The order decides which code the caller sees: format 0 means no model was set and is reported
// before bad key points, and those before a format other than gray.
int32_t checkGray(const ModelImage* m) {
  if (m == nullptr || m->img.u32PixelFormat == 0) return VFM_ERR_MODEL_UNSET;
  if (m->lKeyPtsNum != 3 || m->pKeyPts == nullptr) return VFM_ERR_KEYPTS;
  if (m->img.u32PixelFormat != VFM_IMG_GRAY) return VFM_ERR_MODEL_FMT;
  return VFM_OK;
}

// Inverts the stroke before the mapping, so the mapped mask can go straight to the painter, where
// the lash code has to invert it afterwards.
int32_t grayLiner(MMemMgr mem, InteriorImg* img, const MakeupEngine* e, const ModelImage* m, int32_t lower) {
  int32_t rc = checkGray(m);
  if (rc != 0) return rc;
  VfmStroke s;
  rc = vfmStrokeCopy(mem, m, 1, &s);
  if (rc != 0) return rc;
  const int32_t weight = vfmBoundedIntensity(e->eyeLineIntensity) * 256 / 100;
  for (int eye = 0; eye < 2 && rc == 0; ++eye) {
    // The same copy serves both eyes: it is mirrored in place once, after eye 0 has been painted.
    if (eye == 1) vfmStrokeMirror(&s);
    Point t[3];
    vfmStrokeTargets(e->eyePts[eye], lower, eye, t);
    const AreaMask src = vfmStrokeMask(&s);
    AreaMask o{};
    rc = vfmCreateMaskByThreePts(mem, &src, s.pts, t, &o, 0, 0);
    if (rc == 0) vfmImgColorByMask(img, &o, e->eyeLineColor, weight, 16);
    vfmAreaMaskRelease(mem, &o);
  }
  MMemFree(mem, s.data);
  return rc;
}

// Colour model: three colour channels and the shape mask warped onto both eyes and
// painted by the per-channel painter. Only running out of memory is reported.
int32_t colourLiner(MMemMgr mem, InteriorImg* img, const MakeupEngine* e, const ModelImage* m, int32_t lower) {
  if (m->lKeyPtsNum != 3 || m->pKeyPts == nullptr) return VFM_OK;
  // Rounds the row length up to a multiple of 4, so a width of 61 gives a pitch of 64.
  const int32_t w = m->img.i32Width, h = m->img.i32Height, pitch = (w + 3) & ~3;
  // The last row and column are left out of the mapped rectangle, so a model one pixel wide or
  // high would have nothing to map. Such a model paints nothing and still returns VFM_OK.
  if (w < 2 || h < 2 || m->img.ppu8Plane[0] == nullptr || m->img.ppu8Plane[1] == nullptr) return VFM_OK;
  // Indexed by eye, then channel. Zeroed at the start, so an entry whose mapping gave no mask
  // keeps a null pData.
  AreaMask lists[2][4] = {};
  int32_t weights[4];
  uint8_t* buf = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(pitch) * static_cast<uint32_t>(h)));
  int32_t rc = buf ? VFM_OK : VFM_ERR_NOMEM;
  for (int32_t c = 0; c < 4 && rc == 0; ++c) {
    // Channels 0 to 2 come from the interleaved plane 1, three bytes per pixel: x = 5 and c = 2
    // read byte 17 of the row. Channel 3 is the shape mask from plane 0. Refilling buf for each
    // channel also undoes the mirroring left by eye 1 of the previous one.
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x)
        buf[y * pitch + x] = c < 3 ? m->img.ppu8Plane[1][static_cast<intptr_t>(y) * m->img.pi32Pitch[1] + 3 * x + c]
                                   : m->img.ppu8Plane[0][static_cast<intptr_t>(y) * m->img.pi32Pitch[0] + x];
    for (int32_t y = 0; y < h - 1; ++y)
      for (int32_t x = 0; x < w - 1; ++x) buf[y * pitch + x] = static_cast<uint8_t>(255 - buf[y * pitch + x]);
    weights[c] = vfmBoundedIntensity(e->eyeLineIntensity) * 256 / 100;
    // Reloaded per channel for the same reason: eye 1 mirrors these points in place.
    Point pts[3];
    std::copy_n(m->pKeyPts, 3, pts);
    for (int eye = 0; eye < 2 && rc == 0; ++eye) {
      if (eye == 1) {
        for (int32_t y = 0; y < h - 1; ++y) std::reverse(buf + y * pitch, buf + y * pitch + (w - 1));
        for (Point& p : pts) p.x = w - 1 - p.x;
      }
      Point t[3];
      vfmStrokeTargets(e->eyePts[eye], lower, eye, t);
      const AreaMask src{buf, pitch, Rect{0, 0, w - 1, h - 1}};
      AreaMask tmp{};
      const int32_t r = vfmCreateMaskByThreePts(mem, &src, pts, t, &tmp, 0, 0);
      // Other mapping errors are dropped and leave this channel's entry empty; only lack of memory
      // ends the loops.
      if (r == VFM_ERR_NOMEM) rc = r;
      if (r == 0 && tmp.pData) {
        const int32_t th = tmp.rcMask.bottom - tmp.rcMask.top;
        AreaMask& out = lists[eye][c];
        // The mask is needed until all channels are ready, while tmp is released at the end of
        // this pass, so lists gets its own copy.
        out.pData = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(tmp.lPitch) * static_cast<uint32_t>(th)));
        if (out.pData == nullptr) {
          rc = VFM_ERR_NOMEM;
        } else {
          std::memcpy(out.pData, tmp.pData, static_cast<size_t>(tmp.lPitch) * th);
          out.lPitch = tmp.lPitch;
          out.rcMask = tmp.rcMask;
        }
      }
      vfmAreaMaskRelease(mem, &tmp);
    }
  }
  // Painting starts only after the mapping of all channels for both eyes, so running out of memory
  // before this point leaves the frame untouched.
  if (rc == 0) {
    for (auto& list : lists) {
      const int32_t r = vfmImgClrBy_BGR_Mask(mem, img, list, weights, 2);
      if (r == VFM_ERR_NOMEM) rc = r;
    }
  }
  if (buf) MMemFree(mem, buf);
  for (auto& list : lists)
    for (AreaMask& a : list) vfmAreaMaskRelease(mem, &a);
  return rc;
}

}  // namespace

extern "C" {

// Makes a private copy of the model's plane, so mirroring and inverting never touch the model
// itself. On success the caller owns s->data and frees it with MMemFree. The three key points are
// read unchecked, so callers test pKeyPts and the count first.
int32_t vfmStrokeCopy(MMemMgr hMem, const ModelImage* m, int32_t invert, VfmStroke* s) {
  const int32_t w = m->img.i32Width, h = m->img.i32Height, pitch = (w + 3) & ~3;
  if (w <= 0 || h <= 0 || m->img.ppu8Plane[0] == nullptr || m->img.pi32Pitch[0] < w) return VFM_ERR_ARG;
  *s = VfmStroke{};
  s->data = static_cast<uint8_t*>(MMemAlloc(hMem, static_cast<uint32_t>(pitch) * static_cast<uint32_t>(h)));
  if (s->data == nullptr) return VFM_ERR_NOMEM;
  // Padding bytes beyond the model's width get the background value too.
  std::memset(s->data, 255, static_cast<size_t>(pitch) * h);
  vfmJImgMemCpy(s->data, pitch, m->img.ppu8Plane[0], m->img.pi32Pitch[0], w, h);
  s->pitch = pitch;
  s->width = w;
  ImgMask plain{s->data, pitch, w, h};
  // Has to come before the inversion, which is limited to this rectangle.
  vfmMaskValid(&s->valid, &plain, 255);
  // Remembers the column where the pixels start in the buffer, because a mirror moves valid but
  // not the storage.
  s->originX = s->valid.left;
  if (invert)
    for (int32_t y = s->valid.top; y < s->valid.bottom; ++y)
      for (int32_t x = s->valid.left; x < s->valid.right; ++x) s->data[y * pitch + x] = static_cast<uint8_t>(255 - s->data[y * pitch + x]);
  std::copy_n(m->pKeyPts, 3, s->pts);
  return VFM_OK;
}

// Reverses the pixels within the columns they already occupy and moves only the rectangle and the
// key points. With width 64, a valid range of [5, 20) becomes [44, 59) and a point at x = 5 goes
// to 58, while the bytes still start at column 5. A second call restores the first state.
void vfmStrokeMirror(VfmStroke* s) {
  Rect& v = s->valid;
  const int32_t o = s->originX, n = v.right - v.left;
  for (int32_t y = v.top; y < v.bottom; ++y) std::reverse(s->data + y * s->pitch + o, s->data + y * s->pitch + o + n);
  // The mirrored columns of [left, right) are [w - right, w - left).
  v = Rect{s->width - v.right, v.top, s->width - v.left, v.bottom};
  for (Point& p : s->pts) p.x = s->width - 1 - p.x;
}

// The result borrows s->data, so it must not be released and is good only until the copy is freed
// or mirrored again.
AreaMask vfmStrokeMask(const VfmStroke* s) {
  // The pixels stay where they are in the copy; after a mirror the rectangle moved.
  return AreaMask{s->data + static_cast<intptr_t>(s->valid.top) * s->pitch + s->originX, s->pitch, s->valid};
}

// Gives the lid positions for the model's three key points, in their order. Mirroring keeps the
// points' indices but swaps their sides, so for the second eye the two corners change places. With
// lower set, e[3] is read, so e needs four points.
void vfmStrokeTargets(const Point* e, int32_t lower, int32_t eyeB, Point* out) {
  const Point lid = lower ? e[3] : e[1];
  out[0] = eyeB ? e[2] : e[0];
  out[1] = lid;
  out[2] = eyeB ? e[0] : e[2];
}

// Bounds the upper and lower strokes on each eye, using the whole model rectangle instead of its
// valid part. countCode applies to the upper model only. If the lower model is rejected, outA and
// outB already hold the upper boxes.
int32_t vfmStrokeArea(const Point* a, const Point* b, const ModelImage* upper, const ModelImage* lower,
                      int32_t countCode, Rect* outA, Rect* outB) {
  const ModelImage* models[2] = {upper, lower};
  for (int k = 0; k < 2; ++k) {
    const ModelImage* m = models[k];
    if (m == nullptr) return VFM_ERR_MODEL_UNSET;
    if (m->lKeyPtsNum != 3 || m->pKeyPts == nullptr) return k == 0 ? countCode : VFM_ERR_MODEL_CNT;
    const int32_t w = m->img.i32Width;
    const Rect r{0, 0, w, m->img.i32Height};
    const Point* p = m->pKeyPts;
    // Only the points are mirrored, as the full rectangle is its own mirror image: with w = 64, x
    // = 2 becomes 61.
    const Point mir[3] = {{w - 1 - p[0].x, p[0].y}, {w - 1 - p[1].x, p[1].y}, {w - 1 - p[2].x, p[2].y}};
    Point ta[3], tb[3];
    // k doubles as the lower flag: 0 takes the upper lid, 1 the lower.
    vfmStrokeTargets(a, k, 0, ta);
    vfmStrokeTargets(b, k, 1, tb);
    Rect ra, rb;
    vfmDeformRectByThreePts(&ra, &r, p, ta);
    vfmDeformRectByThreePts(&rb, &r, mir, tb);
    if (k == 0) {
      *outA = ra;
      *outB = rb;
    } else {
      vfmRectUnion(outA, outA, &ra);
      vfmRectUnion(outB, outB, &rb);
    }
  }
  return VFM_OK;
}

int32_t VFM_EyeLine(void* h, const VSVL_OFFSCREEN* image) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || image == nullptr || !vfmFrameReadable(image)) return VFM_ERR_ARG;
  if (e->eyeLineIntensity < 1) return VFM_OK;
  if (!e->eyePtsValid) return VFM_ERR_NOPTS;
  InteriorImg img;
  ModelImage m;
  vfmEffectInputs(image, &e->upperEyeLineModel, &img, &m);
  // An unset model, with format 0, also takes the gray path, where checkGray reports it.
  int32_t rc = m.img.u32PixelFormat == VFM_IMG_BGR_PLANE ? colourLiner(e->memMgr, &img, e, &m, 0)
                                                          : grayLiner(e->memMgr, &img, e, &m, 0);
  if (rc != 0 || !e->lowerEyeLineOn) return rc;
  // Loads the lower model into m, whose format is tested afresh, so one lid can use a colour model
  // and the other a gray one.
  vfmEffectInputs(image, &e->lowerEyeLineModel, &img, &m);
  return m.img.u32PixelFormat == VFM_IMG_BGR_PLANE ? colourLiner(e->memMgr, &img, e, &m, 1)
                                                    : grayLiner(e->memMgr, &img, e, &m, 1);
}

int32_t VFM_GetEyeLineArea(void* h, Rect* a, Rect* b) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || a == nullptr || b == nullptr) return VFM_ERR_ARG;
  if (!e->eyePtsValid) return VFM_ERR_NOPTS;
  // Here a wrong key point count gives VFM_ERR_MODEL_CNT for either model.
  return vfmStrokeArea(e->eyePts[0], e->eyePts[1], &e->upperEyeLineModel, &e->lowerEyeLineModel, VFM_ERR_MODEL_CNT, a, b);
}

}  // extern "C"
