// Eye shadow. A layer's two eyes run as two jobs on the worker pool when the engine
// allows it; both paths mix the sparkle texture into the layer first, so that they
// give the same bytes.
#include "vfm_eyeshadow.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "vfm_deform.h"
#include "vfm_format.h"
#include "vfm_image.h"
#include "vfm_jobs.h"
#include "vfm_mask.h"
#include "vfm_math.h"
#include "vfm_paint.h"
#include "vfm_resample.h"
#include "vfm_settings.h"

namespace {

// Blends eye shadow, sparkle and glitter into a frame, using the settings, models, eye points and
// eye masks held in a MakeupEngine. The setters store values; VFM_EyeShadow checks them, completes
// a two-point lid model to four points and then draws the shadow layers, the sparkle and the
// glitter in that order, each over the result of the one before. shadowLayer describes the two
// eyes as two EyeJobs, and shadowOneEye warps, cuts and colours one of them. Sparkle and glitter
// each reduce their planes to one texture and share highlight.
const ModuleVersion kShadowVersion = {1, 2, 0, 23, "Velmora_EyeShadow_1.2.0.23", "11/28/2014",
                                      "This software is provided as is, without warranty of any kind. All rights reserved."};

MakeupEngine* eng(void* h) { return static_cast<MakeupEngine*>(h); }

// Bits 20 to 23 must hold 1, bit 28 must be set and the low four bits must not be 0. Callers read
// those low bits as the plane count, so a format that passes has at least one plane.
bool maskFamily(uint32_t f) { return ((f >> 20) & 0xF) == 1 && (f & 0xF) != 0 && (f & 0x10000000u) != 0; }

// A tightly packed copy of one 8-bit plane (rows copied by the source pitch).
struct Plane {
  MMemMgr mem;
  uint8_t* data = nullptr;
  int32_t w = 0, h = 0;
  explicit Plane(MMemMgr m) : mem(m) {}
  ~Plane() {
    if (data) MMemFree(mem, data);
  }
  // Drops the row padding, so texel (x, y) sits at data[y * w + x], as the loops on a Plane
  // expect. Call it once per Plane, with a width and height above 0; the destructor frees the one
  // buffer.
  int32_t copy(const uint8_t* src, int32_t pitch, int32_t width, int32_t height) {
    w = width;
    h = height;
    data = static_cast<uint8_t*>(MMemAlloc(mem, static_cast<uint32_t>(w) * static_cast<uint32_t>(h)));
    if (data == nullptr) return VFM_ERR_NOMEM;
    vfmJImgMemCpy(data, w, src, pitch, w, h);
    return VFM_OK;
  }
  // Moves x to w - 1 - x in place, so a second call restores the plane. Key points must be
  // mirrored by the same formula to stay on their texels.
  void mirror() {
    for (int32_t y = 0; y < h; ++y) std::reverse(data + static_cast<intptr_t>(y) * w, data + static_cast<intptr_t>(y + 1) * w);
  }
  // A view into this Plane's buffer, valid only while the Plane lives.
  AreaMask area() const { return AreaMask{data, w, Rect{0, 0, w, h}}; }
};

// Lowers o by k where their rectangles overlap and stops at 0: 200 less 55 leaves 145, 200 less
// 255 leaves 0. Outside the overlap, or without k, o keeps its values.
void subtractMask(AreaMask* o, const AreaMask* k) {
  if (k == nullptr || k->pData == nullptr) return;
  Rect r;
  vfmRectIntersect(&r, &o->rcMask, &k->rcMask);
  for (int32_t y = r.top; y < r.bottom; ++y)
    for (int32_t x = r.left; x < r.right; ++x) {
      uint8_t* p = o->pData + static_cast<intptr_t>(y - o->rcMask.top) * o->lPitch + (x - o->rcMask.left);
      const int32_t v = k->pData[static_cast<intptr_t>(y - k->rcMask.top) * k->lPitch + (x - k->rcMask.left)];
      *p = static_cast<uint8_t>(std::max(0, *p - v));
    }
}

// The pointers are borrowed from shadowLayer's locals and from the engine, so they must stay valid
// until the job has ended. Each job writes its own result.
struct EyeJob {
  MMemMgr mem;
  InteriorImg* img;
  AreaMask layer;
  const Point* q;   // four model points
  const Point* e;   // four eye points
  const AreaMask* eyeMask;
  Rect region;
  uint32_t colour;
  int32_t strength;
  int32_t result;
};

// Source and destination triangles list matching points at the same index. Both pairs share the
// corners 0 and 2, so the two warps meet on the line between them. Point 1 is not read: the apex
// is worked out from the corners.
void triangles(const Point* q, const Point* e, Point (&as)[3], Point (&ad)[3], Point (&ls)[3], Point (&ld)[3]) {
  as[0] = q[0], as[1] = vfmApex(q[0], q[2]), as[2] = q[2];
  ad[0] = e[0], ad[1] = vfmApex(e[0], e[2]), ad[2] = e[2];
  ls[0] = q[0], ls[1] = q[3], ls[2] = q[2];
  ld[0] = e[0], ld[1] = e[3], ld[2] = e[2];
}

// Covers the whole layer under both warps, so that one rectangle serves both masks of
// shadowOneEye.
Rect shadowRegion(const AreaMask& layer, const Point* q, const Point* e) {
  Point as[3], ad[3], ls[3], ld[3];
  triangles(q, e, as, ad, ls, ld);
  Rect a, b, r;
  vfmDeformRectByThreePts(&a, &layer.rcMask, as, ad);
  vfmDeformRectByThreePts(&b, &layer.rcMask, ls, ld);
  vfmRectUnion(&r, &a, &b);
  return r;
}

int32_t shadowOneEye(EyeJob* j) {
  const Rect& r = j->region;
  if (r.left >= r.right || r.top >= r.bottom) return VFM_OK;
  AreaMask U{}, D{};
  // Both masks get the same rectangle; the merge below relies on it, using one index built from
  // U's pitch for both.
  int32_t rc = vfmAreaMaskCreate(j->mem, &U, &r);
  if (rc == 0) rc = vfmAreaMaskCreate(j->mem, &D, &r);
  if (rc != 0) {
    vfmAreaMaskRelease(j->mem, &U);
    return VFM_ERR_NOMEM;
  }
  // A pixel that a warp does not write must count as no shadow.
  vfmAreaMaskSet(&U, 0);
  vfmAreaMaskSet(&D, 0);
  Point as[3], ad[3], ls[3], ld[3];
  triangles(j->q, j->e, as, ad, ls, ld);
  rc = vfmDeformMaskByThreePts(j->mem, &j->layer, as, ad, &U, nullptr, 0);
  if (rc == 0) rc = vfmDeformMaskByThreePts(j->mem, &j->layer, ls, ld, &D, nullptr, 0);
  if (rc == 0) {
    const Point* e = j->e;
    for (int32_t y = r.top; y < r.bottom; ++y)
      for (int32_t x = r.left; x < r.right; ++x) {
        // The sign tells the side of the corner line. With corners (102,60) and (118,60) s is 16 *
        // (y - 60): row 61 gives 16 and takes the lid warp D, rows 60 and above keep the apex warp
        // U. This needs e[0] to lie left of e[2].
        const int64_t s = static_cast<int64_t>(e[0].y - e[2].y) * (x - e[0].x) - static_cast<int64_t>(e[0].x - e[2].x) * (y - e[0].y);
        const intptr_t i = static_cast<intptr_t>(y - r.top) * U.lPitch + (x - r.left);
        if (s > 0) U.pData[i] = D.pData[i];
      }
    // Cut after the merge, so that the eyeball is taken out of both halves at once.
    subtractMask(&U, j->eyeMask);
    vfmImgColorByMask(j->img, &U, j->colour, j->strength, 48);
  }
  vfmAreaMaskRelease(j->mem, &U);
  vfmAreaMaskRelease(j->mem, &D);
  // An argument error from a warp counts as nothing to draw: the blend was skipped and the other
  // eye may go on. Other errors are passed up.
  return rc == VFM_ERR_ARG ? VFM_OK : rc;
}

int32_t shadowJob(void* arg) {
  auto* j = static_cast<EyeJob*>(arg);
  j->result = shadowOneEye(j);
  return j->result;
}

// One layer on both eyes.
int32_t shadowLayer(MakeupEngine* e, InteriorImg* img, const ModelImage& layer, uint32_t colour, int32_t intensity,
                    const InteriorImg* sparkle, int32_t sparkleIntensity) {
  // A layer that is off returns before its model is checked.
  if (intensity < 1) return VFM_OK;
  if (layer.lKeyPtsNum != 4 || layer.pKeyPts == nullptr) return VFM_ERR_KEYPTS;
  if (layer.img.u32PixelFormat != VFM_IMG_GRAY) return VFM_ERR_MODEL_FMT;
  if (layer.img.i32Width <= 0 || layer.img.i32Height <= 0 || layer.img.ppu8Plane[0] == nullptr ||
      layer.img.pi32Pitch[0] < layer.img.i32Width)
    return VFM_ERR_ARG;
  Plane a(e->memMgr), b(e->memMgr);
  if (a.copy(layer.img.ppu8Plane[0], layer.img.pi32Pitch[0], layer.img.i32Width, layer.img.i32Height) != 0)
    return VFM_ERR_NOMEM;
  if (sparkleIntensity > 0 && sparkle != nullptr) {
    // The sparkle must have the layer's size, since x and y index both. Level 40 gives k = 102; a
    // layer texel of 200 over a sparkle texel of 100 then gains 102 * 100 * 100 / 32768 = 31 and
    // becomes 231. Texels darker than the sparkle stay as they are.
    const int32_t k = vfmBoundedIntensity(sparkleIntensity) * 256 / 100;
    for (int32_t y = 0; y < a.h; ++y)
      for (int32_t x = 0; x < a.w; ++x) {
        uint8_t* m = a.data + static_cast<intptr_t>(y) * a.w + x;
        const int32_t s = sparkle->ppu8Plane[0][static_cast<intptr_t>(y) * sparkle->pi32Pitch[0] + x];
        if (*m >= s) *m = static_cast<uint8_t>(std::min<int64_t>(*m + (static_cast<int64_t>(k) * s * (*m - s)) / 32768, 255));
      }
  }
  // Copied only now, so that the mirrored layer carries the sparkle too.
  if (b.copy(a.data, a.w, a.w, a.h) != 0) return VFM_ERR_NOMEM;
  b.mirror();
  Point q[4], qm[4];
  std::copy_n(layer.pKeyPts, 4, q);
  // In a layer 64 wide, corners at x 4 and 60 land on 59 and 3. The swap below makes the left one
  // point 0 again, as the eye points and the side test in shadowOneEye need.
  for (int i = 0; i < 4; ++i) qm[i] = Point{a.w - 1 - q[i].x, q[i].y};
  std::swap(qm[0], qm[2]);
  const int32_t s = 21760 * vfmBoundedIntensity(intensity) / 10000;
  EyeJob jobs[2] = {{e->memMgr, img, a.area(), q, e->eyePts[0], &e->eyeMask[0], {}, colour, s, 0},
                    {e->memMgr, img, b.area(), qm, e->eyePts[1], &e->eyeMask[1], {}, colour, s, 0}};
  // Needed by both paths: shadowOneEye draws within the region, and the threaded path also sizes
  // its memory from it.
  for (EyeJob& j : jobs) j.region = shadowRegion(j.layer, j.q, j.e);
  if (!e->multiThread || e->threadPool == nullptr) {
    for (EyeJob& j : jobs) {
      const int32_t rc = shadowOneEye(&j);
      if (rc != 0) return rc;
    }
    return VFM_OK;
  }
  // Room for two masks with rows rounded up to 4 bytes, plus twice the layer. A 64 x 32 layer and
  // a 21 x 10 region give 2 * (2048 + 24 * 10) = 4576.
  auto bytes = [&](const Rect& r) {
    const int64_t w = std::max(0, r.right - r.left), h = std::max(0, r.bottom - r.top);
    return 2 * (static_cast<int64_t>(a.w) * a.h + ((w + 3) & ~3ll) * h);
  };
  // Both workers get the size of the larger need. The cap below keeps the value within uint32_t.
  const int64_t z = std::max(bytes(jobs[0].region), bytes(jobs[1].region)) + 65536;
  VfmWorkerMem mem;
  int32_t rc = vfmWorkerMemCreate(e->memMgr, &mem, static_cast<uint32_t>(std::min<int64_t>(z, 0x40000000)));
  if (rc != 0) return rc;
  // Each job allocates from its own manager, not from the engine's, while the two run.
  jobs[0].mem = mem.mgr[0];
  jobs[1].mem = mem.mgr[1];
  void* args[2] = {&jobs[0], &jobs[1]};
  rc = vfmRunTwoJobs(e->threadPool, shadowJob, args, &jobs[0].region, &jobs[1].region);
  // Released before the error check, so no path keeps it; the results live in jobs and can still
  // be read.
  vfmWorkerMemRelease(e->memMgr, &mem);
  if (rc != 0) return rc;
  return jobs[0].result != 0 ? jobs[0].result : jobs[1].result;
}

// A white highlight texture on both eyes, mirrored for eye B.
int32_t highlight(MakeupEngine* e, InteriorImg* img, Plane& t, Point p0, Point p2, int32_t strength) {
  for (int eye = 0; eye < 2; ++eye) {
    if (eye == 1) {
      // The texture stays mirrored for the caller, while p0 and p2 are copies.
      t.mirror();
      p0.x = t.w - 1 - p0.x;
      p2.x = t.w - 1 - p2.x;
    }
    const Point* E = e->eyePts[eye];
    const Point src[3] = {p0, vfmApex(p0, p2), p2};
    const Point dA[3] = {E[0], vfmApex(E[0], E[2]), E[2]};
    // The mirrored p0 is now the right-hand point, so it pairs with E[2]. The apex takes its
    // corners in the same swapped order as in src, which keeps both triangles turned the same way.
    const Point dB[3] = {E[2], vfmApex(E[2], E[0]), E[0]};
    AreaMask srcMask = t.area(), o{};
    int32_t rc = vfmCreateMaskByThreePts(e->memMgr, &srcMask, src, eye == 0 ? dA : dB, &o, 0, 0);
    if (rc == 0) {
      subtractMask(&o, &e->eyeMask[eye]);
      vfmImgColorByMask(img, &o, 0xFFFFFF, strength, 64);
    }
    vfmAreaMaskRelease(e->memMgr, &o);
    // As in shadowOneEye, an argument error only leaves this eye undrawn.
    if (rc != 0 && rc != VFM_ERR_ARG) return rc;
  }
  return VFM_OK;
}

// Builds the texture from the shadow model's planes and the resized sparkle S, weighted by the
// four levels J. S must match the model in size, because one x and y address both.
int32_t sparkle(MakeupEngine* e, InteriorImg* img, const ModelImage& model, InteriorImg* S, const int32_t* J) {
  if (std::none_of(J, J + 4, [](int32_t v) { return v >= 1; })) return VFM_OK;
  if (model.lKeyPtsNum != 4) return VFM_ERR_KEYPTS;
  if (S->u32PixelFormat != VFM_IMG_GRAY) return VFM_ERR_MODEL_FMT;
  if (!maskFamily(model.img.u32PixelFormat)) return VFM_ERR_FORMAT;
  if (S->i32Width != model.img.i32Width || S->i32Height != model.img.i32Height) return VFM_ERR_SIZE;
  Plane t(e->memMgr);
  if (t.copy(S->ppu8Plane[0], S->pi32Pitch[0], S->i32Width, S->i32Height) != 0) return VFM_ERR_NOMEM;
  const int32_t layers = std::min<int32_t>(model.img.u32PixelFormat & 0xF, 4);
  int32_t w[4];
  // Level 100 gives 179. With one layer at P = 180 and a sparkle texel of 100, the texel becomes
  // 179 * (180 * 80 / 255) >> 8 = 179 * 56 >> 8 = 39.
  for (int c = 0; c < 4; ++c) w[c] = 17920 * vfmBoundedIntensity(J[c]) / 10000;
  for (int32_t y = 0; y < t.h; ++y)
    for (int32_t x = 0; x < t.w; ++x) {
      uint8_t* s = t.data + static_cast<intptr_t>(y) * t.w + x;
      if (*s > 128) {
        *s = 0;
        continue;
      }
      int64_t sum = 0;
      for (int c = 0; c < layers; ++c) {
        const int32_t P = model.img.ppu8Plane[c][static_cast<intptr_t>(y) * model.img.pi32Pitch[c] + x];
        sum += static_cast<int64_t>(w[c]) * ((P * std::abs(P - *s)) / 255);
      }
      *s = static_cast<uint8_t>(std::min<int64_t>(sum >> 8, 255));
    }
  return highlight(e, img, t, model.pKeyPts[0], model.pKeyPts[2], 128);
}

// Merges the planes by taking the brightest value at each texel; plane 0 is already in t, so the
// loop starts at 1. The two key points are the corners.
int32_t glitter(MakeupEngine* e, InteriorImg* img, const ModelImage& g, int32_t I) {
  if (I < 1) return VFM_OK;
  if (g.lKeyPtsNum != 2 || g.pKeyPts == nullptr) return VFM_ERR_KEYPTS;
  if (!maskFamily(g.img.u32PixelFormat)) return VFM_ERR_FORMAT;
  Plane t(e->memMgr);
  if (t.copy(g.img.ppu8Plane[0], g.img.pi32Pitch[0], g.img.i32Width, g.img.i32Height) != 0) return VFM_ERR_NOMEM;
  const int32_t layers = std::min<int32_t>(g.img.u32PixelFormat & 0xF, 4);
  for (int c = 1; c < layers; ++c)
    for (int32_t y = 0; y < t.h; ++y)
      for (int32_t x = 0; x < t.w; ++x) {
        uint8_t* p = t.data + static_cast<intptr_t>(y) * t.w + x;
        *p = std::max(*p, g.img.ppu8Plane[c][static_cast<intptr_t>(y) * g.img.pi32Pitch[c] + x]);
      }
  return highlight(e, img, t, g.pKeyPts[0], g.pKeyPts[1], 17920 * vfmBoundedIntensity(I) / 10000);
}

// Checks as many planes as the format's low four bits name, up to 4. A pitch wider than the image
// is accepted.
bool validModel(const ModelImage& m) {
  if (m.img.i32Width <= 0 || m.img.i32Height <= 0) return false;
  const int32_t planes = static_cast<int32_t>(m.img.u32PixelFormat & 0xF);
  for (int32_t i = 0; i < planes && i < 4; ++i)
    if (m.img.ppu8Plane[i] == nullptr || m.img.pi32Pitch[i] < m.img.i32Width) return false;
  return true;
}

}  // namespace

extern "C" {

// Adds half of the vector p to q, turned by a right angle, to the midpoint. (0,0) and (10,0) give
// (5,-5), above the pair in image rows; swapping the points gives (5,5), so the order picks the
// side.
Point vfmApex(Point p, Point q) { return Point{(p.x + q.x) / 2 + (q.y - p.y) / 2, (p.y + q.y) / 2 + (p.x - q.x) / 2}; }

int32_t VFM_SetEyeShadowIntensity(void* h, int32_t v) {
  if (h == nullptr) return VFM_ERR_ARG;
  std::fill_n(eng(h)->eyeShadowIntensity, 4, v);
  return VFM_OK;
}
// This setter and the next two share eyeShadowColorCount, so the last call decides it.
// VFM_EyeShadow takes its layer count from the model's format instead.
int32_t VFM_SetEyeShadowMultiIntensity(void* h, const int32_t* v, int32_t n) {
  return h ? vfmSetMulti(h, eng(h)->eyeShadowIntensity, v, n, &eng(h)->eyeShadowColorCount) : VFM_ERR_ARG;
}
int32_t VFM_SetEyeSparkleMultiIntensity(void* h, const int32_t* v, int32_t n) {
  return h ? vfmSetMulti(h, eng(h)->eyeSparkleIntensity, v, n, &eng(h)->eyeShadowColorCount) : VFM_ERR_ARG;
}
int32_t VFM_SetEyeShadowMultiColor(void* h, const uint32_t* c, int32_t n) {
  return h ? vfmSetMulti(h, eng(h)->eyeShadowColor, c, n, &eng(h)->eyeShadowColorCount) : VFM_ERR_ARG;
}
int32_t VFM_SetEyeGlitterIntensity(void* h, int32_t v) {
  if (h == nullptr) return VFM_ERR_ARG;
  eng(h)->eyeGlitterIntensity = v;
  return VFM_OK;
}
// Does not report on the model's format, size or points; VFM_EyeShadow checks those when it draws.
int32_t VFM_SetEyeShadowModel(void* h, const ModelImage* m) {
  if (h == nullptr || m == nullptr) return VFM_ERR_ARG;
  vfmStoreModel(&eng(h)->eyeShadowModel, m);
  return VFM_OK;
}
int32_t VFM_SetEyeSparkleModel(void* h, const ModelImage* m) {
  if (h == nullptr || m == nullptr) return VFM_ERR_ARG;
  vfmStoreModel(&eng(h)->eyeSparkleModel, m);
  return VFM_OK;
}
int32_t VFM_SetEyeGlitterModel(void* h, const ModelImage* m) {
  if (h == nullptr || m == nullptr) return VFM_ERR_ARG;
  vfmStoreModel(&eng(h)->eyeGlitterModel, m);
  return VFM_OK;
}

// Bounds come from the apex triangle alone and no image is touched. The stored model must have
// exactly two key points; a four-point one is refused here though VFM_EyeShadow takes it.
int32_t VFM_GetEyeShadowArea(void* h, Rect* a, Rect* b) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || a == nullptr || b == nullptr) return VFM_ERR_ARG;
  if (!e->eyePtsValid) return VFM_ERR_NOPTS;
  const ModelImage& m = e->eyeShadowModel;
  if (m.lKeyPtsNum != 2 || m.pKeyPts == nullptr) return VFM_ERR_KEYPTS;
  const int32_t w = m.img.i32Width;
  const Rect r{0, 0, w, m.img.i32Height};
  const Point s[3] = {m.pKeyPts[0], m.pKeyPts[1], vfmApex(m.pKeyPts[0], m.pKeyPts[1])};
  const Point* A = e->eyePts[0];
  const Point* B = e->eyePts[1];
  const Point dA[3] = {A[0], A[2], vfmApex(A[0], A[2])};
  // Corners are swapped to meet the mirrored points, but the apex keeps the order B[0], B[2],
  // because sm[2] is the mirrored apex and still lies above the corners.
  const Point dB[3] = {B[2], B[0], vfmApex(B[0], B[2])};
  Point sm[3];
  for (int i = 0; i < 3; ++i) sm[i] = Point{w - 1 - s[i].x, s[i].y};
  vfmDeformRectByThreePts(a, &r, s, dA);
  vfmDeformRectByThreePts(b, &r, sm, dB);
  return VFM_OK;
}

int32_t VFM_EyeShadow(void* h, const VSVL_OFFSCREEN* image) {
  MakeupEngine* e = eng(h);
  if (e == nullptr || image == nullptr || !vfmFrameReadable(image)) return VFM_ERR_ARG;
  // A local copy, so the points completed below do not alter the stored model.
  ModelImage shadow = e->eyeShadowModel;
  const ModelImage spark = e->eyeSparkleModel, glit = e->eyeGlitterModel;
  if (!e->eyePtsValid) return VFM_ERR_NOPTS;
  // With every level at 0 or below the call succeeds without any model being set.
  const bool any = std::any_of(e->eyeShadowIntensity, e->eyeShadowIntensity + 4, [](int32_t v) { return v > 0; }) ||
                   std::any_of(e->eyeSparkleIntensity, e->eyeSparkleIntensity + 4, [](int32_t v) { return v > 0; }) ||
                   e->eyeGlitterIntensity > 0;
  if (!any) return VFM_OK;
  if (shadow.img.u32PixelFormat == VFM_IMG_BGR || shadow.img.u32PixelFormat == VFM_IMG_BGR_PLANE)
    return VFM_ERR_MODEL_IRIS;
  Point q[4];
  if (shadow.lKeyPtsNum == 2 && shadow.pKeyPts != nullptr) {
    const ModelImage& ref = e->eyeMaskModel;
    if (ref.img.u32PixelFormat == 0) return VFM_ERR_MODEL_UNSET;
    if (ref.lKeyPtsNum < 4 || ref.pKeyPts == nullptr) return VFM_ERR_KEYPTS;
    const Point* R = ref.pKeyPts;
    q[0] = shadow.pKeyPts[0];
    q[2] = shadow.pKeyPts[1];
    q[1] = vfmApex(q[0], q[2]);
    const Point rs[3] = {R[0], vfmApex(R[0], R[2]), R[2]}, qd[3] = {q[0], q[1], q[2]};
    // Finds the missing lid point by carrying the reference eye's point 3 along with the map from
    // the reference triangle to this model's.
    vfmDeformPtByThreePts(&q[3], &R[3], rs, qd);
    shadow.pKeyPts = q;
    shadow.lKeyPtsNum = 4;
  }
  InteriorImg img;
  VFM_TransToInteriorImgFmt(&img, image);
  // Must come before any drawing, since shadow, sparkle and glitter all subtract e->eyeMask.
  int32_t rc = VFM_GetEyeMask(h, nullptr, nullptr);
  if (rc != 0) return rc;
  // All three models must be set, even those whose levels are 0.
  const ModelImage* models[3] = {&shadow, &spark, &glit};
  for (const ModelImage* m : models)
    if (m->img.u32PixelFormat == 0) return VFM_ERR_MODEL_UNSET;
  if (!validModel(shadow) || !validModel(spark) || !validModel(glit)) return VFM_ERR_ARG;
  InteriorImg S{};
  // Tests for other than 0, not above 0: a level of -1 still asks for a gray sparkle model, though
  // sparkle() then draws nothing.
  const bool anySparkle = std::any_of(e->eyeSparkleIntensity, e->eyeSparkleIntensity + 4, [](int32_t v) { return v != 0; });
  if (anySparkle) {
    if (spark.img.u32PixelFormat != VFM_IMG_GRAY) return VFM_ERR_MODEL_FMT;
    rc = vfmImgCreate(e->memMgr, &S, VFM_IMG_GRAY, shadow.img.i32Width, shadow.img.i32Height);
    if (rc != 0) return rc;
    // Brought to the lid model's size, so both can be read at the same x and y.
    vfmGrayResize(spark.img.ppu8Plane[0], spark.img.pi32Pitch[0], spark.img.i32Width, spark.img.i32Height,
                  S.ppu8Plane[0], S.pi32Pitch[0], S.i32Width, S.i32Height, 0);
  }
  const int32_t layers = std::min<int32_t>(shadow.img.u32PixelFormat & 0xF, 4);
  for (int32_t k = 0; rc == 0 && k < layers; ++k) {
    ModelImage layer{};
    layer.img.u32PixelFormat = VFM_IMG_GRAY;
    layer.img.i32Width = shadow.img.i32Width;
    layer.img.i32Height = shadow.img.i32Height;
    layer.img.ppu8Plane[0] = shadow.img.ppu8Plane[k];
    layer.img.pi32Pitch[0] = shadow.img.pi32Pitch[k];
    layer.pKeyPts = shadow.pKeyPts;
    layer.lKeyPtsNum = shadow.lKeyPtsNum;
    // A format outside the mask family is handed on unchanged, so that shadowLayer's format check
    // sees it.
    if (!maskFamily(shadow.img.u32PixelFormat)) layer.img.u32PixelFormat = shadow.img.u32PixelFormat;
    rc = shadowLayer(e, &img, layer, e->eyeShadowColor[k], e->eyeShadowIntensity[k], anySparkle ? &S : nullptr,
                     e->eyeSparkleIntensity[k]);
  }
  if (rc == 0 && anySparkle) rc = sparkle(e, &img, shadow, &S, e->eyeSparkleIntensity);
  if (rc == 0) rc = glitter(e, &img, glit, e->eyeGlitterIntensity);
  // Reached after a drawing error as well, so S is freed either way.
  vfmImgRelease(e->memMgr, &S);
  return rc;
}

const ModuleVersion* VFM_GetEyeShadowVersion(void) { return &kShadowVersion; }

}  // extern "C"
